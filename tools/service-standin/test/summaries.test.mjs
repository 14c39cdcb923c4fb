import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startStandin } from "../testing/helpers.mjs";
import { disposition } from "../lib/disposition.mjs";

let s;
let token;
before(async () => {
  s = await startStandin();
});
after(() => s.close());
beforeEach(async () => {
  await s.call("POST", "/__control/reset");
  token = await s.token();
});

const outline = [
  { title: "Décisions", subtitles: ["Budget"] },
  { title: "Suite", subtitles: [] },
];

async function generate(identifier, body, bearer = token) {
  const response = await fetch(`${s.base}/api/summary/generate/${identifier}`, {
    method: "POST",
    headers: {
      Authorization: `Bearer ${bearer}`,
      "Content-Type": "application/json",
    },
    body: JSON.stringify(body),
  });
  return {
    status: response.status,
    headers: response.headers,
    bytes: Buffer.from(await response.arrayBuffer()),
  };
}

/** The name a reader takes from filename*, and the ASCII one. */
function names(header) {
  const extended = /filename\*=UTF-8''([^;]+)/.exec(header);
  const plain = /filename="([^"]*)"/.exec(header);
  return {
    full: decodeURIComponent(extended[1]),
    plain: plain[1],
    raw: extended[1],
  };
}

/** Every xref entry points at its own "N 0 obj", and startxref at the table. */
function checkPdf(bytes) {
  const text = bytes.toString("latin1");
  assert.ok(text.startsWith("%PDF-1."));
  assert.ok(text.trimEnd().endsWith("%%EOF"));
  const start = Number(/startxref\n(\d+)\n%%EOF/.exec(text)[1]);
  assert.equal(text.slice(start, start + 4), "xref");
  const entries = [...text.slice(start).matchAll(/^(\d{10}) 00000 n $/gm)];
  assert.ok(entries.length > 3);
  entries.forEach((entry, i) => {
    const offset = Number(entry[1]);
    assert.equal(
      text.slice(offset, offset + `${i + 1} 0 obj`.length),
      `${i + 1} 0 obj`,
    );
  });
  return text;
}

describe("Content-Disposition", () => {
  it("keeps accents and apostrophes in filename* and an ASCII fallback", () => {
    for (const [title, plain, full] of [
      ["Réunion d'équipe", "Reunion_dequipe.pdf", "Réunion d'équipe.pdf"],
      ["Café (bilan) * 2!", "Cafe_bilan_2.pdf", "Café (bilan) * 2!.pdf"],
      ['a/b\\c"d\u0007', "abcd.pdf", "abcd.pdf"],
      ["", "transcription.pdf", "transcription.pdf"],
    ]) {
      const header = disposition(title, "pdf");
      assert.match(header, /^[\x20-\x7e]+$/, "the header itself is ASCII");
      const got = names(header);
      assert.equal(got.plain, plain);
      assert.equal(got.full, full);
      assert.doesNotMatch(got.raw, /['()*!]/, "RFC 5987 attr-chars only");
    }
  });
});

describe("summary templates", () => {
  it("creates, renames, favours and deletes the user's own templates", async () => {
    const created = await s.call("POST", "/api/summary/template", {
      token,
      body: { title: " Hebdo ", structure: outline, custom_instructions: "  " },
    });
    assert.equal(created.status, 200);
    assert.deepEqual(
      { ...created.data, id: 0 },
      {
        id: 0,
        title: "Hebdo",
        structure: outline,
        custom_instructions: null,
        is_favorite: false,
      },
    );
    const id = created.data.id;
    const favoured = await s.call("PUT", `/api/summary/template/${id}`, {
      token,
      body: { ...created.data, is_favorite: true },
    });
    assert.equal(favoured.data.is_favorite, true);
    const list = await s.call("GET", "/api/summary/templates", { token });
    assert.ok(list.data.some((t) => t.id === id && t.is_favorite));
    assert.equal(
      (await s.call("DELETE", `/api/summary/template/${id}`, { token })).status,
      204,
    );
    assert.equal(
      (await s.call("DELETE", `/api/summary/template/${id}`, { token })).status,
      404,
    );
  });

  it("refuses bad bodies, taken titles and other users' templates", async () => {
    const camille = await s.token("camille.martin@norvane.test");
    for (const [body, status] of [
      [{ title: "", structure: outline }, 422],
      [{ title: "X", structure: [] }, 422],
      [{ title: "X", structure: [{ title: 3, subtitles: [] }] }, 422],
      [
        {
          title: "X",
          structure: outline,
          custom_instructions: "x".repeat(501),
        },
        422,
      ],
      [{ title: "Compte rendu", structure: outline }, 409],
    ])
      assert.equal(
        (await s.call("POST", "/api/summary/template", { token, body })).status,
        status,
        JSON.stringify(body),
      );
    assert.deepEqual(
      (await s.call("GET", "/api/summary/templates", { token: camille })).data,
      [],
    );
    assert.equal(
      (
        await s.call("PUT", "/api/summary/template/1", {
          token: camille,
          body: { title: "Volé", structure: outline },
        })
      ).status,
      404,
    );
    assert.equal(
      (await s.call("DELETE", "/api/summary/template/1", { token: camille }))
        .status,
      404,
    );
    // The same title is fine for its own template.
    const same = await s.call("PUT", "/api/summary/template/1", {
      token,
      body: { title: "Compte rendu", structure: outline },
    });
    assert.equal(same.status, 200);
  });
});

describe("outline proposal", () => {
  it("names sections after the longest speakers and their longest turns, the same each time", async () => {
    const first = await s.call(
      "POST",
      "/api/summary/outline/demo-reunion-equipe",
      {
        token,
        body: { language: "fr" },
      },
    );
    assert.equal(first.status, 200);
    assert.ok(first.data.length >= 2 && first.data.length <= 3);
    for (const section of first.data) {
      assert.match(section.title, /^Interventions de \S/);
      assert.equal(section.subtitles.length, 2);
    }
    const again = await s.call(
      "POST",
      "/api/summary/outline/demo-reunion-equipe",
      {
        token,
        body: { language: "fr" },
      },
    );
    assert.deepEqual(again.data, first.data);
    const english = await s.call(
      "POST",
      "/api/summary/outline/demo-reunion-equipe",
      {
        token,
        body: { language: "en" },
      },
    );
    assert.match(english.data[0].title, /^Contributions from /);
  });

  it("answers an empty outline for a transcript without speech and refuses what the user cannot read", async () => {
    const silent = await s.call("POST", "/api/summary/outline/demo-silence", {
      token,
      body: { language: "fr" },
    });
    assert.deepEqual(silent.data, []);
    const camille = await s.token("camille.martin@norvane.test");
    assert.equal(
      (
        await s.call("POST", "/api/summary/outline/demo-reunion-equipe", {
          token: camille,
          body: { language: "fr" },
        })
      ).status,
      404,
    );
    assert.equal(
      (
        await s.call("POST", "/api/summary/outline/demo-reunion-equipe", {
          token,
          body: { language: "xx" },
        })
      ).status,
      422,
    );
  });
});

describe("generation", () => {
  const body = (format, extra = {}) => ({
    structure: outline,
    length: "medium",
    language: "fr",
    export_format: format,
    ...extra,
  });

  it("answers each format as a real file named after the transcript", async () => {
    const dir = mkdtempSync(join(tmpdir(), "summary-"));
    for (const format of ["md", "docx", "pdf"]) {
      const answer = await generate("demo-reunion-equipe", body(format));
      assert.equal(answer.status, 200, format);
      assert.equal(
        names(answer.headers.get("content-disposition")).full,
        `Résumé - Réunion d'équipe du lundi.${format}`,
      );
      if (format === "md") {
        const text = answer.bytes.toString("utf8");
        assert.match(
          text,
          /^# Réunion d'équipe du lundi\n\n## Décisions\n\n\S/,
        );
        assert.match(text, /\n### Budget\n\n/);
        assert.match(text, /\n## Suite\n\n/);
      } else if (format === "docx") {
        const file = join(dir, "summary.docx");
        writeFileSync(file, answer.bytes);
        execFileSync("unzip", ["-tq", file]);
        const xml = execFileSync("unzip", [
          "-p",
          file,
          "word/document.xml",
        ]).toString();
        assert.match(xml, /<w:t xml:space="preserve">Décisions<\/w:t>/);
      } else {
        const text = checkPdf(answer.bytes);
        assert.match(text, /\(D\xe9cisions\) Tj/);
      }
    }
  });

  it("writes more for a longer summary", async () => {
    const sizes = [];
    for (const length of ["super short", "short", "medium", "long"])
      sizes.push(
        (await generate("demo-reunion-equipe", body("md", { length }))).bytes
          .length,
      );
    assert.deepEqual(
      [...sizes].sort((a, b) => a - b),
      sizes,
    );
    assert.ok(sizes[0] < sizes[3]);
  });

  it("escapes hostile transcript text in Markdown", async () => {
    const answer = await generate("demo-piege", body("md"));
    assert.equal(answer.status, 200);
    assert.doesNotMatch(answer.bytes.toString("utf8"), /(?<!\\)</);
  });

  it("refuses bad options, unreadable and unfinished transcripts", async () => {
    const camille = await s.token("camille.martin@norvane.test");
    for (const [identifier, options, status, bearer] of [
      ["demo-reunion-equipe", body("odt"), 422],
      ["demo-reunion-equipe", body("md", { length: "toString" }), 422],
      ["demo-reunion-equipe", body("md", { language: "pt" }), 422],
      ["demo-reunion-equipe", body("md", { structure: [] }), 422],
      [
        "demo-reunion-equipe",
        body("md", { custom_instructions: "x".repeat(501) }),
        422,
      ],
      ["demo-reunion-equipe", body("md"), 404, camille],
      ["demo-echec", body("md"), 409],
    ])
      assert.equal(
        (await generate(identifier, options, bearer)).status,
        status,
        `${identifier} ${JSON.stringify(options).slice(0, 80)}`,
      );
  });
});
