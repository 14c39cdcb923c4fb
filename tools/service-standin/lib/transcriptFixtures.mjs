// Transcript documents made by a seeded generator, so that a 3-hour meeting
// needs no committed file and every run sees the same words.

/** Small fast PRNG (mulberry32): the same seed gives the same sequence. */
export function randomSource(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const VOCABULARY = (
  "alors donc nous avons regardé les chiffres du trimestre et la tendance reste bonne " +
  "mais il faut encore valider le budget avec la direction avant la fin du mois " +
  "je propose que chacun prépare une synthèse pour la prochaine réunion " +
  "le client attend une réponse claire sur les délais de livraison et sur le prix " +
  "on pourrait aussi revoir la feuille de route du produit avec une priorité sur la qualité " +
  "l'équipe support signale plusieurs retours sur la nouvelle version de l'application " +
  "il faudrait planifier un atelier avec les utilisateurs pour comprendre leurs besoins " +
  "côté recrutement deux postes sont ouverts et les entretiens commencent la semaine prochaine " +
  "merci pour ce point très utile est-ce que quelqu’un a une question sur ce sujet"
).split(" ");

const NOTES = [
  "Relancer le client Atlas vendredi",
  "Vérifier le budget avec la direction",
  null,
  "Préparer la synthèse pour lundi",
  "Idée : atelier utilisateurs en mars",
];
const FLAGS = ["Décision", "Action", null, "Question ouverte"];
const ENDINGS = [".", ".", ".", "?", "!"];

export const SPEAKER_COLORS = [
  "blue",
  "green",
  "orange",
  "yellow",
  "red",
  "violet",
  "rose",
  "pink",
  "teal",
  "fuchsia",
  "amber",
  "lime",
  "sky",
];

const round3 = (x) => Math.round(x * 1000) / 1000;

/**
 * A transcript body: `segments` (speaker turns of sentences of words),
 * `metadatas` and `events`, spread evenly over `duration` seconds.
 * speakers: [{id, name, color}]; words and turns are targets, met closely.
 */
export function generateContent({
  seed,
  speakers,
  turns,
  words,
  duration,
  events = 0,
  lowConfidence = 0.03,
  corrected = 0.01,
  texts = null,
}) {
  const random = randomSource(seed);
  const pick = (list) => list[Math.floor(random() * list.length)];
  const secondsPerWord = duration / (words * 1.115);
  const segments = [];
  let time = 0.4;
  let left = words;
  let speaker = speakers[0];
  let textIndex = 0;
  for (let turn = 0; turn < turns && left > 0; turn++) {
    if (turn > 0 && speakers.length > 1) {
      let next = pick(speakers);
      while (next === speaker) next = pick(speakers);
      speaker = next;
    }
    const mean = left / (turns - turn);
    const count =
      turn === turns - 1
        ? left
        : Math.max(1, Math.round(mean * (0.4 + random() * 1.2)));
    left -= count;
    const segment = {
      id: turn + 1,
      start: round3(time),
      end: 0,
      speaker_id: speaker.id,
      sentences: [],
    };
    let inTurn = count;
    while (inTurn > 0) {
      const length = Math.min(inTurn, 4 + Math.floor(random() * 14));
      inTurn -= length;
      const sentence = { start: round3(time), end: 0, text: "", words: [] };
      const parts = [];
      for (let i = 0; i < length; i++) {
        let text = pick(VOCABULARY);
        if (i === 0) text = text[0].toUpperCase() + text.slice(1);
        if (i === length - 1) text += pick(ENDINGS);
        const roll = random();
        const probability =
          roll < lowConfidence ? 0.3 + random() * 0.39 : 0.8 + random() * 0.2;
        sentence.words.push({
          word: " " + text,
          start: round3(time),
          probability: Math.round(probability * 1000) / 1000,
          corrected_by_llm: random() < corrected,
        });
        parts.push(text);
        time += secondsPerWord * (0.7 + random() * 0.6);
      }
      // Fixed texts (hostile fixture) replace the words' text but keep their timing.
      sentence.text =
        texts && textIndex < texts.length
          ? texts[textIndex++]
          : parts.join(" ");
      sentence.end = round3(time);
      segment.sentences.push(sentence);
      time += secondsPerWord * 0.3;
    }
    segment.end = segment.sentences[segment.sentences.length - 1].end;
    segments.push(segment);
    time += secondsPerWord * random() * 2;
  }
  const eventList = [];
  for (let i = 0; i < events; i++) {
    const isNote = i % 2 === 0;
    eventList.push({
      type: isNote ? "note" : "flag",
      timestamp: round3(
        ((i + 0.5) / events) * duration * (0.9 + random() * 0.2),
      ),
      content: isNote ? pick(NOTES) : pick(FLAGS),
      created_at: "2026-03-02T09:00:00Z",
    });
  }
  return {
    segments,
    metadatas: metadatas(speakers, segments, duration),
    events: eventList,
  };
}

function metadatas(speakers, segments, duration) {
  const used = new Set(segments.map((s) => s.speaker_id));
  return {
    speaker_names: Object.fromEntries(
      speakers.map((s) => [String(s.id), s.name]),
    ),
    speaker_colors: Object.fromEntries(
      speakers.map((s) => [String(s.id), s.color]),
    ),
    number_speakers: used.size,
    duration,
    detected_language: "fr",
  };
}

/** "1h 02min 05s" style text of a length in seconds. */
export function formatDuration(seconds) {
  const s = Math.round(seconds);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const rest = String(s % 60).padStart(2, "0");
  if (h > 0) return `${h}h ${String(m).padStart(2, "0")}min ${rest}s`;
  return `${m}min ${rest}s`;
}

const PEOPLE = [
  { name: "Claire Dubois", color: "blue" },
  { name: "Marc Lefèvre", color: "green" },
  { name: "Sofia Benali", color: "violet" },
  { name: "Hugo Martin", color: "amber" },
  { name: "Léa Moreau", color: "teal" },
  { name: "Thomas Girard", color: "rose" },
];

export const HOSTILE = {
  title: '</span><script>window.__pwned="titre"</script>Réunion <b>piégée</b>',
  speaker: "<img src=x onerror=\"window.__pwned='orateur'\">",
  sentences: [
    "<img src=x onerror=\"window.__pwned='phrase'\"> Bonjour à tous.",
    '</span><script>window.__pwned="span"</script> Fin du texte.',
    'Un lien <a href="javascript:window.__pwned=1">cliquez</a> ici.',
  ],
  note: 'javascript:window.__pwned="note" <img src=x onerror=window.__pwned=2>',
  tag: "<svg onload=window.__pwned=3>urgent",
};

/**
 * The named fixtures: "small", "long", "no-speech", "hostile", "default"
 * (a short meeting for every other seeded transcript, seeded by its name),
 * and "recording" (placeholder speech lasting `duration` seconds, for an
 * uploaded recording). Answers {duration, content}.
 */
export function fixture(kind, seedText = kind, duration = 240) {
  switch (kind) {
    case "recording": {
      // About two words a second, a turn every 20 s, two speakers at least
      // so that a short recording still has someone to rename.
      const turns = Math.max(2, Math.round(duration / 20));
      const words = Math.max(turns * 3, Math.round(duration * 2));
      const speakers = [
        { id: 0, ...PEOPLE[0] },
        { id: 1, ...PEOPLE[1] },
      ];
      const content = generateContent({
        seed: seedOf(seedText),
        speakers,
        turns,
        words,
        duration,
      });
      return { duration, content: fitInto(content, duration) };
    }
    case "small": {
      const speakers = [
        { id: 0, ...PEOPLE[0] },
        { id: 1, ...PEOPLE[1] },
        { id: 2, name: "Intervenant inconnu", color: "orange" },
      ];
      const content = generateContent({
        seed: 21,
        speakers,
        turns: 40,
        words: 640,
        duration: 330,
        events: 5,
        lowConfidence: 0.06,
        corrected: 0.03,
      });
      // A note exactly where a turn starts: the turn is listed first.
      content.events.push({
        type: "note",
        timestamp: content.segments[3].start,
        content: "Note au début du quatrième tour",
        created_at: "2026-03-02T09:00:00Z",
      });
      content.events.push({
        type: "flag",
        timestamp: content.segments[3].start + 0.0005,
        content: "Repère au même instant",
        created_at: "2026-03-02T09:00:00Z",
      });
      return { duration: 330, content };
    }
    case "long": {
      const speakers = PEOPLE.map((p, i) => ({ id: i, ...p }));
      return {
        duration: 10800,
        content: generateContent({
          seed: 3,
          speakers,
          turns: 2000,
          words: 30000,
          duration: 10800,
          events: 60,
        }),
      };
    }
    case "no-speech":
      return {
        duration: 95,
        content: { segments: [], metadatas: metadatas([], [], 95), events: [] },
      };
    case "hostile": {
      const speakers = [
        { id: 0, name: HOSTILE.speaker, color: "red" },
        { id: 1, ...PEOPLE[2] },
      ];
      const content = generateContent({
        seed: 66,
        speakers,
        turns: 3,
        words: 30,
        duration: 20,
        lowConfidence: 0.5,
        texts: HOSTILE.sentences,
      });
      // Low-confidence words that are markup themselves, for the debug spans.
      const words = content.segments[0].sentences[0].words;
      words[0] = {
        ...words[0],
        word: " <img",
        probability: 0.2,
        corrected_by_llm: false,
      };
      words[1] = {
        ...words[1],
        word: " onerror=\"window.__pwned='phrase'\">",
        probability: 0.4,
      };
      content.events = [
        {
          type: "note",
          timestamp: 1,
          content: HOSTILE.note,
          created_at: "2026-03-02T09:00:00Z",
        },
      ];
      return { duration: 20, content };
    }
    default: {
      const seed = seedOf(seedText);
      const speakers = [
        { id: 0, ...PEOPLE[3] },
        { id: 1, ...PEOPLE[4] },
      ];
      return {
        duration: 240,
        content: generateContent({
          seed,
          speakers,
          turns: 12,
          words: 360,
          duration: 240,
          events: 2,
        }),
      };
    }
  }
}

// The generator's pauses can carry the last words past the end of a short
// recording: pull every time in so that speech ends before the audio does.
function fitInto(content, duration) {
  const last = content.segments.at(-1)?.end ?? 0;
  if (last <= duration * 0.98) return content;
  const k = (duration * 0.98) / last;
  const at = (t) => round3(t * k);
  for (const segment of content.segments) {
    segment.start = at(segment.start);
    segment.end = at(segment.end);
    for (const sentence of segment.sentences) {
      sentence.start = at(sentence.start);
      sentence.end = at(sentence.end);
      for (const word of sentence.words) word.start = at(word.start);
    }
  }
  return content;
}

function seedOf(text) {
  let seed = 7;
  for (const c of text) seed = (seed * 31 + c.charCodeAt(0)) >>> 0;
  return seed;
}

/** First words of a body, as the sidebar shows them. */
export function previewText(content) {
  const text = (content?.segments ?? [])
    .flatMap((s) => s.sentences.map((x) => x.text))
    .join(" ");
  return text.length > 140 ? text.slice(0, 140).trimEnd() + "…" : text;
}
