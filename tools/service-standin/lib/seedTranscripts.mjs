// The demo account's transcripts with full bodies: one per fixture kind, in
// the personal space and in the two teams (a plain member of "Équipe
// Produit", administrator of "Équipe Recherche").
import { HOSTILE } from "./transcriptFixtures.mjs";

function record(identifier, title, fields) {
  return {
    identifier,
    title,
    user_id: 1,
    team_id: null,
    folder_id: null,
    order: null,
    tags: [],
    status: "completed",
    duration: 240,
    created_at: "2026-03-02T09:00:00Z",
    context: "",
    editable: false,
    shared: false,
    share_parameters: { show_tags: true, show_pinned_chats: false },
    audio_link: null,
    fixture: "default",
    ...fields,
  };
}

const TAGS = [
  { identifier: "tag-client", tag: "Client", color: "blue" },
  { identifier: "tag-interne", tag: "Interne", color: "green" },
  { identifier: "tag-piege", tag: HOSTILE.tag, color: "red" },
];

export function seededTags() {
  return TAGS.map((t) => ({ ...t }));
}

/** Fresh records at each reset; "processing" ones start their clock now. */
export function seededDocuments(now = new Date()) {
  return [
    record("demo-reunion-equipe", "Réunion d'équipe du lundi", {
      order: "a1",
      fixture: "small",
      duration: 330,
      context: "Réunion hebdomadaire de suivi.",
      tags: [{ ...TAGS[1] }],
      created_at: "2026-03-02T09:00:00Z",
    }),
    record("demo-seminaire-3h", "Séminaire stratégie (3 heures)", {
      order: "a2",
      fixture: "long",
      duration: 10800,
      created_at: "2026-06-18T13:30:00Z",
    }),
    record("demo-silence", "Enregistrement sans parole", {
      order: "a3",
      fixture: "no-speech",
      duration: 95,
      created_at: "2026-07-04T16:00:00Z",
    }),
    record("demo-en-cours", "Entretien en cours de transcription", {
      order: "a4",
      status: "processing",
      duration: 720,
      created_at: now.toISOString(),
    }),
    record("demo-echec", "Fichier illisible", {
      order: "a5",
      status: "failed",
      duration: 60,
      created_at: "2026-08-21T11:00:00Z",
    }),
    record("demo-piege", HOSTILE.title, {
      order: "a6",
      fixture: "hostile",
      duration: 20,
      context: HOSTILE.note,
      tags: [{ ...TAGS[2] }],
      created_at: "2026-09-09T08:00:00Z",
    }),
    // Team transcripts: read-only and editable for members of "Équipe Produit".
    record("team-lecture-seule", "Comité produit (lecture seule)", {
      user_id: 2,
      team_id: 10,
      order: "a1",
      fixture: "small",
      duration: 330,
      editable: false,
    }),
    record("team-modifiable", "Atelier produit (modifiable)", {
      user_id: 2,
      team_id: 10,
      order: "a2",
      editable: true,
    }),
    record("recherche-entretiens", "Entretiens utilisateurs", {
      team_id: 11,
      order: "a0",
      fixture: "small",
      duration: 330,
      editable: false,
    }),
  ];
}
