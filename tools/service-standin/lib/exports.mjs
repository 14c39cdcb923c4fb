// Exported transcripts: plain text, Markdown, a minimal Word document and a
// minimal PDF, all rendered from the stored document.
import { crc32 } from "node:zlib";

function clock(seconds) {
  const s = Math.max(0, Math.floor(Number(seconds) || 0));
  const pad = (n) => String(n).padStart(2, "0");
  return `${pad(Math.floor(s / 3600))}:${pad(Math.floor(s / 60) % 60)}:${pad(s % 60)}`;
}

/** Title, then one block per turn: speaker, time and its sentences. */
export function exportBlocks(document, language) {
  const names = document.content?.metadatas?.speaker_names ?? {};
  const turns = (document.content?.segments ?? []).map((segment) => ({
    speaker: names[String(segment.speaker_id)] ?? "",
    time: clock(segment.start),
    text: (segment.sentences ?? [])
      .map((s) => s.text)
      .join(" ")
      .trim(),
  }));
  const lines = [];
  if (language) lines.push(`Langue : ${language}`);
  return { title: document.infos?.title || "Transcription", lines, turns };
}

export function renderText(blocks) {
  let out = `${blocks.title}\n\n`;
  for (const line of blocks.lines) out += `${line}\n`;
  if (blocks.lines.length) out += "\n";
  for (const turn of blocks.turns)
    out += `[${turn.time}] ${turn.speaker}\n${turn.text}\n\n`;
  return Buffer.from(out, "utf8");
}

// Markdown: the document's text is escaped so that it stays plain text.
export const escapeMarkdown = (text) =>
  text.replace(/([\\`*_{}[\]()#+\-.!<>|~])/g, "\\$1");

export function renderMarkdown(blocks) {
  let out = `# ${escapeMarkdown(blocks.title)}\n\n`;
  for (const line of blocks.lines) out += `_${escapeMarkdown(line)}_\n\n`;
  for (const turn of blocks.turns) {
    out += `**${escapeMarkdown(turn.speaker)}** (${turn.time})\n\n${escapeMarkdown(turn.text)}\n\n`;
  }
  return Buffer.from(out, "utf8");
}

const escapeXml = (text) =>
  text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    // eslint-disable-next-line no-control-regex
    .replace(/[\u0000-\u0008\u000b\u000c\u000e-\u001f]/g, "");

// 1 January 1980, the first day a ZIP entry can carry.
const DOS_DATE = (0 << 9) | (1 << 5) | 1;

/** A stored (uncompressed) ZIP archive of {name, data} entries. */
export function zip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const { name, data } of entries) {
    const nameBytes = Buffer.from(name, "utf8");
    const crc = crc32(data) >>> 0;
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6); // UTF-8 names
    local.writeUInt16LE(DOS_DATE, 12);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(DOS_DATE, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, data);
    centrals.push(central, nameBytes);
    offset += 30 + nameBytes.length + data.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

const docxParagraph = ({ text, bold = false }) =>
  `<w:p><w:r>${bold ? "<w:rPr><w:b/></w:rPr>" : ""}<w:t xml:space="preserve">${escapeXml(text)}</w:t></w:r></w:p>`;

/** A Word document of plain paragraphs ({text, bold?}). */
export function docxFromParagraphs(paragraphs) {
  const body = paragraphs.map(docxParagraph).join("");
  const xml = (text) =>
    Buffer.from(
      `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n${text}`,
      "utf8",
    );
  return zip([
    {
      name: "[Content_Types].xml",
      data: xml(
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
      ),
    },
    {
      name: "_rels/.rels",
      data: xml(
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>',
      ),
    },
    {
      name: "word/document.xml",
      data: xml(
        `<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>${body}</w:body></w:document>`,
      ),
    },
  ]);
}

export function renderDocx(blocks) {
  const paragraphs = [{ text: blocks.title, bold: true }];
  for (const line of blocks.lines) paragraphs.push({ text: line });
  for (const turn of blocks.turns)
    paragraphs.push(
      { text: `${turn.speaker} (${turn.time})`, bold: true },
      { text: turn.text },
    );
  return docxFromParagraphs(paragraphs);
}

// PDF text in the standard Helvetica font with WinAnsi encoding: characters
// outside Latin-1 become "?".
function pdfString(text) {
  let out = "";
  for (const ch of text) {
    const code = ch.codePointAt(0);
    const byte =
      code >= 32 && code <= 255 && !(code >= 127 && code < 160) ? code : 63;
    const c = String.fromCharCode(byte);
    out += c === "(" || c === ")" || c === "\\" ? "\\" + c : c;
  }
  return `(${out})`;
}

export function wrap(text, width) {
  const lines = [];
  let line = "";
  for (const word of text.split(/\s+/).filter(Boolean)) {
    if (line && line.length + 1 + word.length > width) {
      lines.push(line);
      line = word;
    } else line = line ? `${line} ${word}` : word;
    while (line.length > width) {
      lines.push(line.slice(0, width));
      line = line.slice(width);
    }
  }
  if (line) lines.push(line);
  return lines;
}

export function renderPdf(blocks) {
  const rows = [{ text: blocks.title, bold: true }];
  for (const line of blocks.lines) rows.push({ text: line });
  for (const turn of blocks.turns) {
    rows.push({ text: "" });
    rows.push({ text: `${turn.speaker} (${turn.time})`, bold: true });
    for (const line of wrap(turn.text, 90)) rows.push({ text: line });
  }
  return pdfFromRows(rows);
}

/** A PDF of one-line rows ({text, bold?}), 50 to a page. */
export function pdfFromRows(rows) {
  const perPage = 50;
  const pages = [];
  for (let i = 0; i < rows.length; i += perPage)
    pages.push(rows.slice(i, i + perPage));
  if (pages.length === 0) pages.push([]);

  const objects = [];
  const add = (text) => objects.push(text) && objects.length;
  const catalog = add("");
  const pagesId = add("");
  const font = add(
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  );
  const bold = add(
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
  );
  const kids = [];
  for (const page of pages) {
    let stream = "BT 11 TL 50 800 Td\n";
    for (const row of page)
      stream += `/${row.bold ? "F2" : "F1"} 10 Tf ${pdfString(row.text)} Tj T*\n`;
    stream += "ET";
    const bytes = Buffer.from(stream, "latin1");
    const content = add(
      `<< /Length ${bytes.length} >>\nstream\n${stream}\nendstream`,
    );
    kids.push(
      add(
        `<< /Type /Page /Parent ${pagesId} 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 ${font} 0 R /F2 ${bold} 0 R >> >> /Contents ${content} 0 R >>`,
      ),
    );
  }
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${pagesId} 0 R >>`;
  objects[pagesId - 1] =
    `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(" ")}] /Count ${kids.length} >>`;

  const parts = [Buffer.from("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", "latin1")];
  let length = parts[0].length;
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(length);
    const part = Buffer.from(`${i + 1} 0 obj\n${body}\nendobj\n`, "latin1");
    parts.push(part);
    length += part.length;
  });
  let xref = `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets)
    xref += `${String(offset).padStart(10, "0")} 00000 n \n`;
  xref += `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${length}\n%%EOF\n`;
  parts.push(Buffer.from(xref, "latin1"));
  return Buffer.concat(parts);
}

export const EXPORT_TYPES = {
  txt: { type: "text/plain; charset=utf-8", render: renderText },
  md: { type: "text/markdown; charset=utf-8", render: renderMarkdown },
  docx: {
    type: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    render: renderDocx,
  },
  pdf: { type: "application/pdf", render: renderPdf },
};
