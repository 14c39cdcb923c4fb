// Summaries written from a transcript: the outline proposal and the finished
// file in Markdown, Word or PDF. Deterministic: the same transcript and
// options always give the same outline and text.
import {
  docxFromParagraphs,
  escapeMarkdown,
  pdfFromRows,
  wrap,
} from "./exports.mjs";

export const SUMMARY_LANGUAGES = ["fr", "en", "es", "it", "de"];
export const SUMMARY_LENGTHS = {
  "super short": 1,
  short: 2,
  medium: 3,
  long: 5,
};
export const SUMMARY_FORMATS = {
  md: "text/markdown; charset=utf-8",
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  pdf: "application/pdf",
};

const SPEAKER_SECTION = {
  fr: "Interventions de",
  en: "Contributions from",
  es: "Intervenciones de",
  it: "Interventi di",
  de: "Beiträge von",
};

const turnText = (segment) =>
  (segment.sentences ?? [])
    .map((s) => s.text)
    .filter((t) => t !== "\n")
    .join(" ")
    .replace(/\s+/g, " ")
    .trim();

const opening = (text, words = 6) => {
  const all = text.split(" ").filter(Boolean);
  return all.length > words
    ? `${all.slice(0, words).join(" ")}…`
    : all.join(" ");
};

/**
 * One section per speaker (the three who speak longest, by time), each with
 * the openings of that speaker's two longest turns as sub-titles.
 */
export function proposeOutline(content, language) {
  const names = content?.metadatas?.speaker_names ?? {};
  const bySpeaker = new Map();
  for (const segment of content?.segments ?? []) {
    const text = turnText(segment);
    if (text === "") continue;
    const entry = bySpeaker.get(segment.speaker_id) ?? { time: 0, turns: [] };
    entry.time += Math.max(0, (segment.end ?? 0) - (segment.start ?? 0));
    entry.turns.push(text);
    bySpeaker.set(segment.speaker_id, entry);
  }
  const prefix = SPEAKER_SECTION[language] ?? SPEAKER_SECTION.fr;
  return [...bySpeaker.entries()]
    .sort((a, b) => b[1].time - a[1].time || a[0] - b[0])
    .slice(0, 3)
    .map(([id, entry]) => ({
      title: `${prefix} ${names[String(id)] || `Intervenant ${id}`}`,
      subtitles: entry.turns
        .map((text, order) => ({ text, order }))
        .sort((a, b) => b.text.length - a.text.length || a.order - b.order)
        .slice(0, 2)
        .map((t) => opening(t.text)),
    }));
}

/**
 * The summary's text: every heading of the outline gets a few sentences of
 * the transcript (more for a longer summary), taken in order from its own
 * stretch of the transcript.
 */
export function summaryBlocks(document, body) {
  const sentences = (document.content?.segments ?? []).flatMap((segment) =>
    (segment.sentences ?? [])
      .map((s) => String(s.text ?? "").trim())
      .filter((t) => t !== ""),
  );
  const headings = [];
  for (const section of body.structure) {
    headings.push({ level: 2, text: section.title });
    for (const sub of section.subtitles) headings.push({ level: 3, text: sub });
  }
  const per = SUMMARY_LENGTHS[body.length];
  const stretch = Math.max(
    1,
    Math.floor(sentences.length / Math.max(1, headings.length)),
  );
  return {
    title: document.infos?.title || "Transcription",
    headings: headings.map((heading, i) => ({
      ...heading,
      text: heading.text.trim() || "Sans titre",
      paragraph: sentences.slice(i * stretch, i * stretch + per).join(" "),
    })),
  };
}

export function renderSummaryMarkdown(blocks) {
  let out = `# ${escapeMarkdown(blocks.title)}\n\n`;
  for (const h of blocks.headings) {
    out += `${"#".repeat(h.level)} ${escapeMarkdown(h.text)}\n\n`;
    if (h.paragraph) out += `${escapeMarkdown(h.paragraph)}\n\n`;
  }
  return Buffer.from(out, "utf8");
}

export function renderSummaryDocx(blocks) {
  const paragraphs = [{ text: blocks.title, bold: true }];
  for (const h of blocks.headings) {
    paragraphs.push({ text: h.text, bold: true });
    if (h.paragraph) paragraphs.push({ text: h.paragraph });
  }
  return docxFromParagraphs(paragraphs);
}

export function renderSummaryPdf(blocks) {
  const rows = [{ text: blocks.title, bold: true }];
  for (const h of blocks.headings) {
    rows.push({ text: "" });
    rows.push({ text: h.level === 3 ? `  ${h.text}` : h.text, bold: true });
    for (const line of wrap(h.paragraph, 90)) rows.push({ text: line });
  }
  rows.push({ text: "" }, { text: "Généré par Norvane" });
  return pdfFromRows(rows);
}

export const SUMMARY_RENDERERS = {
  md: renderSummaryMarkdown,
  docx: renderSummaryDocx,
  pdf: renderSummaryPdf,
};
