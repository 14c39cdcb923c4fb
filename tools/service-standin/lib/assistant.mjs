// The stand-in's assistant: a deterministic answer in Markdown made from the
// transcript's own text, the tools a question asks for (applied to the
// stored body), and the byte chunks an answer is streamed in.
import { contentOf } from "./transcripts.mjs";

export const HOSTILE_ANSWER = [
  '## Analyse <img src=x onerror="window.__pwned=1">',
  "",
  "<script>window.__pwned = 2</script>",
  "",
  'Texte **important** et <b onclick="window.__pwned=3">balise</b> brute.',
  "",
  "- [lien javascript](javascript:window.__pwned=4)",
  "- [lien data](data:text/html,<script>window.__pwned=5</script>)",
  "- [lien relatif](/dashboard)",
  "- [Aide Norvane](https://aide.norvane.test/assistant)",
  "",
  '<iframe src="https://aide.norvane.test"></iframe>',
  "",
  '<a href="https://aide.norvane.test" onmouseover="window.__pwned=6">ancre brute</a>',
].join("\n");

export const HELP_LINK = "https://aide.norvane.test/assistant";

const words = (text) => text.split(/\s+/).filter(Boolean);

/** The first sentences of the body, as plain text. */
function sentencesOf(content, count) {
  const out = [];
  for (const segment of content?.segments ?? []) {
    for (const sentence of segment.sentences ?? []) {
      if (sentence.text && sentence.text !== "\n")
        out.push(sentence.text.trim());
      if (out.length >= count) return out;
    }
  }
  return out;
}

function speakerNames(content) {
  const names = content?.metadatas?.speaker_names ?? {};
  return Object.values(names).filter((n) => typeof n === "string" && n !== "");
}

/**
 * The tool a question asks for, or null: "renomme X en Y", "remplace X par Y",
 * "fusionne X et Y", "contexte : …", "titre : …". Names and words may be quoted.
 */
export function toolRequest(question) {
  const q = question.trim();
  const unquote = (s) => s.trim().replace(/^["«“'\s]+|["»”'\s.?!]+$/g, "");
  let m =
    /renomm\w*\s+(?:l'intervenant\s+|le locuteur\s+)?(.+?)\s+en\s+(.+)$/i.exec(
      q,
    );
  if (m && !/transcription/i.test(m[1]))
    return {
      name: "rename_speaker_names_in_transcription",
      from: unquote(m[1]),
      to: unquote(m[2]),
    };
  m = /remplac\w*\s+(.+?)\s+par\s+(.+)$/i.exec(q);
  if (m)
    return {
      name: "find_and_replace_in_transcription",
      from: unquote(m[1]),
      to: unquote(m[2]),
    };
  m = /fusionn\w*\s+(.+?)\s+(?:et|avec)\s+(.+)$/i.exec(q);
  if (m)
    return {
      name: "merge_speakers_in_transcription",
      from: unquote(m[2]),
      to: unquote(m[1]),
    };
  m = /^contexte\s*:\s*(.+)$/is.exec(q);
  if (m) return { name: "update_transcription_context", value: m[1].trim() };
  m = /^titre\s*:\s*(.+)$/is.exec(q);
  if (m) return { name: "update_transcription_title", value: m[1].trim() };
  return null;
}

/**
 * Runs a tool on the stored transcript. Returns {ok, summary}; a tool that
 * finds nothing to change leaves the record as it was.
 */
export function applyTool(t, tool) {
  const content = contentOf(t);
  switch (tool.name) {
    case "rename_speaker_names_in_transcription": {
      const names = content?.metadatas?.speaker_names ?? {};
      const ids = Object.keys(names).filter(
        (id) => names[id].toLowerCase() === tool.from.toLowerCase(),
      );
      if (ids.length === 0)
        return {
          ok: false,
          summary: `Aucun intervenant nommé « ${tool.from} ».`,
        };
      for (const id of ids) names[id] = tool.to;
      delete t.preview;
      return {
        ok: true,
        summary: `« ${tool.from} » s'appelle maintenant « ${tool.to} ».`,
      };
    }
    case "find_and_replace_in_transcription": {
      if (tool.from === "") return { ok: false, summary: "Rien à remplacer." };
      let count = 0;
      for (const segment of content?.segments ?? []) {
        for (const sentence of segment.sentences ?? []) {
          const parts = sentence.text.split(tool.from);
          if (parts.length > 1) {
            count += parts.length - 1;
            sentence.text = parts.join(tool.to);
          }
        }
      }
      delete t.preview;
      return { ok: count > 0, summary: `${count} occurrence(s) remplacée(s).` };
    }
    case "merge_speakers_in_transcription": {
      const names = content?.metadatas?.speaker_names ?? {};
      const idOf = (name) =>
        Object.keys(names).find(
          (id) => names[id].toLowerCase() === name.toLowerCase(),
        );
      const from = idOf(tool.from);
      const into = idOf(tool.to);
      if (from === undefined || into === undefined || from === into)
        return { ok: false, summary: "Intervenants introuvables." };
      for (const segment of content.segments)
        if (String(segment.speaker_id) === from)
          segment.speaker_id = Number(into);
      delete names[from];
      delete content.metadatas.speaker_colors?.[from];
      content.metadatas.number_speakers = new Set(
        content.segments.map((s) => s.speaker_id),
      ).size;
      return {
        ok: true,
        summary: `« ${tool.from} » est fusionné avec « ${tool.to} ».`,
      };
    }
    case "update_transcription_context":
      t.context = tool.value;
      return { ok: true, summary: "Le contexte est mis à jour." };
    case "update_transcription_title":
      t.title = tool.value;
      return {
        ok: true,
        summary: `Le titre est maintenant « ${tool.value} ».`,
      };
    default:
      return { ok: false, summary: "Outil inconnu." };
  }
}

/** The answer's Markdown: headings, a list, emphasis, code and a table from the transcript. */
export function composeAnswer(t, question, toolResult) {
  if (/piège|piege/i.test(question)) return HOSTILE_ANSWER;
  const content = contentOf(t);
  const quotes = sentencesOf(content, 3);
  const names = speakerNames(content).filter(
    (n) => n !== "Intervenant inconnu",
  );
  const wordCount = (content?.segments ?? []).reduce(
    (n, s) =>
      n +
      (s.sentences ?? []).reduce((m, x) => m + words(x.text ?? "").length, 0),
    0,
  );
  const lines = [`## Réponse à « ${question.trim()} »`, ""];
  if (toolResult) lines.push(`**Modification** : ${toolResult.summary}`, "");
  lines.push("### Points clés", "");
  if (quotes.length === 0)
    lines.push("- *Aucune parole dans cette transcription.*");
  for (const quote of quotes) lines.push(`- ${quote}`);
  lines.push(
    "",
    "| Intervenant | Rôle |",
    "| --- | --- |",
    ...(names.length ? names : ["—"]).map((n) => `| ${n} | participant |`),
    "",
    `Nombre de mots : \`${wordCount}\` — voir l'[aide de l'assistant](${HELP_LINK}).`,
  );
  return lines.join("\n");
}

/** A conversation's title from its first question. */
export function chatTitle(question) {
  const text = question.trim().replace(/\s+/g, " ");
  return text.length > 40 ? text.slice(0, 40) + "…" : text || "Conversation";
}

/**
 * The answer's bytes cut into about `count` chunks; when the text has a
 * multi-byte character, one cut falls inside it.
 */
export function chunkBytes(text, count = 5) {
  const bytes = Buffer.from(text, "utf8");
  if (bytes.length === 0) return [];
  const cuts = new Set();
  const step = Math.max(1, Math.floor(bytes.length / count));
  for (let at = step; at < bytes.length; at += step) cuts.add(at);
  // Inside the first multi-byte character: after its lead byte.
  const lead = bytes.findIndex((b) => b >= 0xc0);
  if (lead !== -1) cuts.add(lead + 1);
  const sorted = [...cuts]
    .filter((c) => c > 0 && c < bytes.length)
    .sort((a, b) => a - b);
  const chunks = [];
  let start = 0;
  for (const cut of sorted) {
    chunks.push(bytes.subarray(start, cut));
    start = cut;
  }
  chunks.push(bytes.subarray(start));
  return chunks;
}
