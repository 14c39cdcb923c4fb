// The user's glossary: words with short definitions the transcription uses.
// Entries belong to one user; another user's entry is 404. The settings
// page imports a text file by creating its entries one at a time.
import { HttpError, noContent, reply } from '../lib/http.mjs';

const WORD_MAX = 35;
const DEFINITION_MAX = 80;
const COLORS = ['yellow', 'orange', 'blue', 'red', 'rose', 'slate', 'pink', 'green'];

// Every account starts with the same two words.
const seedGlossary = () => [
	{ word: 'Atlas', definition: 'client principal', color: 'blue' },
	{ word: 'Hebdo', definition: '', color: 'slate' }
];

function fields(body) {
	if (!body || typeof body !== 'object' || Array.isArray(body))
		throw new HttpError(422, 'Corps de requête invalide');
	const word = typeof body.word === 'string' ? body.word.trim() : '';
	const definition = typeof body.definition === 'string' ? body.definition.trim() : '';
	if (!word) throw new HttpError(422, 'Le mot est obligatoire');
	// Exported as "word: definition": a colon in the word would not read back.
	if (word.includes(':')) throw new HttpError(422, 'Le mot ne peut pas contenir « : »');
	if (word.length > WORD_MAX) throw new HttpError(422, `Le mot dépasse ${WORD_MAX} caractères`);
	if (definition.length > DEFINITION_MAX)
		throw new HttpError(422, `La définition dépasse ${DEFINITION_MAX} caractères`);
	if (body.color !== undefined && !COLORS.includes(body.color))
		throw new HttpError(422, 'Couleur inconnue');
	return { word, definition, color: body.color };
}

export default function register(api) {
	const { db } = api;
	const glossaryOf = (user) => {
		if (!user.glossary) {
			user.glossary = seedGlossary().map((e) => ({ id: db.newId(), ...e }));
		}
		return user.glossary;
	};
	const ownEntry = (user, id) => {
		const entry = glossaryOf(user).find((e) => String(e.id) === String(id));
		if (!entry) throw new HttpError(404, 'Entrée de glossaire introuvable');
		return entry;
	};
	const taken = (user, word, exceptId = null) =>
		glossaryOf(user).some((e) => e.word === word && e.id !== exceptId);

	api.get('/glossary', ({ user }) => glossaryOf(user));

	api.post('/glossary', ({ user, body }) => {
		const { word, definition, color } = fields(body);
		if (taken(user, word)) throw new HttpError(400, 'Ce mot existe déjà dans le glossaire');
		const entry = { id: db.newId(), word, definition, color: color ?? 'slate' };
		glossaryOf(user).push(entry);
		return reply(201, entry);
	});

	api.put('/glossary', ({ user, body }) => {
		const entry = ownEntry(user, body?.id);
		const { word, definition, color } = fields(body);
		if (taken(user, word, entry.id))
			throw new HttpError(400, 'Ce mot existe déjà dans le glossaire');
		Object.assign(entry, { word, definition, color: color ?? entry.color });
		return entry;
	});

	api.delete('/glossary/{id}', ({ user, params }) => {
		const entry = ownEntry(user, params.id);
		user.glossary = glossaryOf(user).filter((e) => e !== entry);
		return noContent();
	});
}
