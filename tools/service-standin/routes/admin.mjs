// Service tools for administrators (`is_admin` on the user record only):
// creating an organisation with its owner account, and batches of
// transcriptions run with a bounded concurrency. Anyone else is refused with
// 403, as the service does.
import { randomBytes } from 'node:crypto';
import { binary, HttpError, reply } from '../lib/http.mjs';
import { wavExcerpt } from '../lib/audio.mjs';
import { documentOf } from '../lib/transcripts.mjs';
import { zip } from '../lib/zip.mjs';

const SEATS_MAX = 10000;
const JOBS_KEPT = 30;
// How long one batch item takes; tests shorten it through /__control/admin.
const settings = { itemMs: 700, exportPhaseMs: 300 };
// A file whose name holds this word fails, so tests can watch a failure.
const FAILING_WORD = 'echec';

function requireAdmin(user) {
	if (user.is_admin !== true) throw new HttpError(403, 'Accès réservé aux administrateurs');
}

/** A password that meets the account rules: letters, an upper-case letter and a digit. */
const temporaryPassword = () => `Nv${randomBytes(9).toString('base64url')}7`;

const slug = (name) =>
	name
		.normalize('NFD')
		.replace(/[\u0300-\u036f]/g, '')
		.toLowerCase()
		.replace(/[^a-z0-9]+/g, '-')
		.replace(/^-|-$/g, '') || 'organisation';

export default function register(api) {
	const { db } = api;

	api.post('/admin/organizations', ({ user, body }) => {
		requireAdmin(user);
		const text = (value) => (typeof value === 'string' && value.trim() ? value.trim() : null);
		const name = text(body?.name);
		const email = text(body?.owner_email)?.toLowerCase() ?? null;
		if (!name || !email) throw new HttpError(422, "Le nom et l'email du propriétaire sont requis.");
		if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email))
			throw new HttpError(422, 'Adresse email invalide');
		if (db.userByEmail(email)) throw new HttpError(400, 'Un compte existe déjà avec cette adresse email');
		const seats = Number(body?.seats_limit);
		if (!Number.isInteger(seats) || seats < 1 || seats > SEATS_MAX)
			throw new HttpError(422, 'Nombre de places invalide');
		const special = text(body?.owner_special_version);
		const password = temporaryPassword();
		const owner = {
			id: db.newId(),
			email,
			password,
			first_name: text(body?.owner_first_name),
			last_name: text(body?.owner_last_name),
			country: text(body?.owner_country),
			banned: false,
			disabled: false,
			special_version: special,
			organization_id: null
		};
		db.users.push(owner);
		let identifier = slug(name);
		while (db.organizations.some((o) => o.identifier === identifier)) identifier += '-2';
		const organization = {
			id: db.newId(),
			identifier,
			name,
			owner_id: owner.id,
			seats_limit: seats,
			members: [
				{
					id: owner.id,
					first_name: owner.first_name,
					last_name: owner.last_name,
					email,
					role: 'admin'
				}
			]
		};
		db.organizations.push(organization);
		owner.organization_id = organization.id;
		return reply(201, {
			id: organization.id,
			identifier,
			name,
			seats_limit: seats,
			owner_email: email,
			temporary_password: password
		});
	});

	const jobsOf = (user) => (user.batch_jobs ??= []);

	const counts = (job) => {
		const c = { queued: 0, running: 0, completed: 0, failed: 0 };
		for (const item of job.items) c[item.status]++;
		return c;
	};

	const view = (job) => {
		const c = counts(job);
		const done = c.completed + c.failed;
		return {
			job_id: job.job_id,
			status: job.status,
			created_at: job.created_at,
			max_concurrent_tasks: job.max_concurrent_tasks,
			peak_running: job.peak_running,
			counts: c,
			total_items: job.items.length,
			progress_pct: job.items.length ? Math.round((done / job.items.length) * 100) : 100,
			items: job.items
		};
	};

	function finishItem(user, job, item) {
		const upload = item.source === 'file' ? user.uploads?.get(item.file_name) : null;
		if (item.source === 'file' && !upload) {
			item.status = 'failed';
			item.error = 'Fichier introuvable';
		} else if (String(item.file_name ?? item.youtube_url).toLowerCase().includes(FAILING_WORD)) {
			item.status = 'failed';
			item.error = 'Transcription impossible : fichier illisible';
		} else {
			item.status = 'completed';
			item.resolved_title =
				item.title ?? (item.source === 'file' ? item.file_name : `Vidéo ${item.index + 1}`);
		}
		for (const action of item.quick_actions) {
			action.status = item.status === 'completed' ? 'completed' : 'skipped';
		}
	}

	// Runs the queued items, never more than the job's concurrency at once.
	function pump(user, job) {
		if (!jobsOf(user).includes(job)) return;
		let running = job.items.filter((i) => i.status === 'running').length;
		for (const item of job.items) {
			if (running >= job.max_concurrent_tasks) break;
			if (item.status !== 'queued') continue;
			item.status = 'running';
			running++;
			job.peak_running = Math.max(job.peak_running, running);
			setTimeout(() => {
				finishItem(user, job, item);
				pump(user, job);
			}, settings.itemMs).unref?.();
		}
		job.status = 'running';
		const c = counts(job);
		if (c.queued === 0 && c.running === 0) {
			job.status = c.failed === 0 ? 'completed' : c.completed === 0 ? 'failed' : 'completed_with_errors';
		}
	}

	api.get('/admin/batch-transcriptions', ({ user }) => {
		requireAdmin(user);
		return { jobs: jobsOf(user).map(view) };
	});

	api.get('/admin/batch-transcriptions/{id}', ({ user, params }) => {
		requireAdmin(user);
		const job = jobsOf(user).find((j) => j.job_id === params.id);
		if (!job) throw new HttpError(404, 'Batch introuvable');
		return view(job);
	});

	api.post('/admin/batch-transcriptions/start', ({ user, body }) => {
		requireAdmin(user);
		const limit = Number(body?.max_concurrent_tasks);
		if (!Number.isInteger(limit) || limit < 1 || limit > 12)
			throw new HttpError(422, 'max_concurrent_tasks doit être entre 1 et 12');
		if (!Array.isArray(body?.items) || body.items.length === 0)
			throw new HttpError(422, 'Aucun item');
		const items = body.items.map((raw, index) => {
			const source = raw?.source;
			if (source === 'file' && typeof raw.file_name !== 'string')
				throw new HttpError(422, `Item ${index + 1} : file_name manquant`);
			if (source === 'youtube' && typeof raw.youtube_url !== 'string')
				throw new HttpError(422, `Item ${index + 1} : youtube_url manquant`);
			if (source !== 'file' && source !== 'youtube')
				throw new HttpError(422, `Item ${index + 1} : source inconnue`);
			const ids = Array.isArray(raw.quick_action_ids) ? raw.quick_action_ids : [];
			if (ids.length > 3 || ids.some((id) => !Number.isInteger(id) || id < 1))
				throw new HttpError(422, `Item ${index + 1} : actions rapides invalides`);
			return {
				index,
				source,
				title: typeof raw.title === 'string' ? raw.title : null,
				resolved_title: null,
				file_name: source === 'file' ? raw.file_name : null,
				youtube_url: source === 'youtube' ? raw.youtube_url : null,
				folder_id: raw.folder_id ?? null,
				split_audio_hourly: raw.split_audio_hourly === true,
				status: 'queued',
				error: null,
				quick_actions: ids.map((id) => ({ action_id: id, status: 'queued' }))
			};
		});
		const job = {
			job_id: `batch-${db.newId()}`,
			status: 'queued',
			created_at: new Date().toISOString(),
			max_concurrent_tasks: limit,
			peak_running: 0,
			items
		};
		const jobs = jobsOf(user);
		jobs.unshift(job);
		jobs.length = Math.min(jobs.length, JOBS_KEPT);
		const answer = view(job);
		setTimeout(() => pump(user, job), 50).unref?.();
		return answer;
	});

	// Folder exports: the folder's transcripts (and audio when asked) in a
	// ZIP, reached through phases; the archive is downloaded once, with the
	// job's token.
	const PHASES = ['collecting', 'writing_metadata', 'fetching_audio', 'finalizing'];
	const exportsOf = (user) => (user.folder_exports ??= []);
	const exportView = (job) => ({
		job_id: job.job_id,
		status: job.status,
		phase: job.phase,
		message: job.message,
		progress_pct: job.progress_pct,
		zip_filename: job.status === 'completed' ? job.zip_filename : null,
		download_token: job.status === 'completed' ? job.download_token : null,
		error: job.error
	});

	function buildZip(folder, includeAudio) {
		const entries = [];
		for (const t of db.transcriptions.filter((x) => x.folder_id === folder.id)) {
			const dir = t.identifier.replace(/[^A-Za-z0-9._-]/g, '_');
			entries.push({ name: `${dir}/transcription.json`, data: JSON.stringify(documentOf(t), null, 2) });
			if (includeAudio) entries.push({ name: `${dir}/audio.wav`, data: wavExcerpt(t.duration ?? 4, 0, 1) });
		}
		return zip(entries);
	}

	api.post('/admin/debug/folder-export/start', ({ user, body }) => {
		requireAdmin(user);
		const byId = body?.folder_id !== null && body?.folder_id !== undefined;
		const byName = typeof body?.folder_name === 'string' && body.folder_name !== '';
		if (byId === byName) throw new HttpError(422, 'Donnez soit folder_id, soit folder_name');
		const folder = db.folders.find((f) =>
			byId ? f.id === body.folder_id : f.name === body.folder_name
		);
		if (!folder) throw new HttpError(404, 'Dossier introuvable');
		const job = {
			job_id: `export-${db.newId()}`,
			status: 'queued',
			phase: 'queued',
			message: "Job d'export créé",
			progress_pct: 0,
			zip_filename: `debug-${folder.name.replace(/[^A-Za-z0-9._-]/g, '_')}.zip`,
			download_token: randomBytes(16).toString('base64url'),
			error: null,
			bytes: null
		};
		exportsOf(user).push(job);
		let step = 0;
		const advance = () => {
			if (step < PHASES.length) {
				job.status = 'running';
				job.phase = PHASES[step];
				job.message = `Étape ${step + 1} sur ${PHASES.length}`;
				job.progress_pct = Math.round(((step + 1) / (PHASES.length + 1)) * 100);
				step++;
				setTimeout(advance, settings.exportPhaseMs).unref?.();
				return;
			}
			job.bytes = buildZip(folder, body.include_audio === true);
			job.status = 'completed';
			job.phase = 'completed';
			job.message = 'Archive prête';
			job.progress_pct = 100;
		};
		setTimeout(advance, settings.exportPhaseMs).unref?.();
		return exportView(job);
	});

	const exportFor = (user, id) => {
		const job = exportsOf(user).find((j) => j.job_id === id);
		if (!job) throw new HttpError(404, 'Export introuvable');
		return job;
	};

	api.get('/admin/debug/folder-export/{id}', ({ user, params }) => {
		requireAdmin(user);
		return exportView(exportFor(user, params.id));
	});

	// The link the page hands to the web view's downloads carries the job's
	// token instead of the session, and works once.
	api.get(
		'/admin/debug/folder-export/{id}/download',
		({ params, query }) => {
			const token = query.get('token');
			const owner = db.users.find((u) =>
				(u.folder_exports ?? []).some((j) => j.job_id === params.id)
			);
			const job = owner?.folder_exports.find((j) => j.job_id === params.id);
			if (!job || !owner.is_admin || !token || token !== job.download_token)
				throw new HttpError(403, 'Lien de téléchargement invalide');
			if (job.status !== 'completed' || !job.bytes) throw new HttpError(409, "L'export n'est pas prêt");
			const bytes = job.bytes;
			job.bytes = null;
			job.download_token = null;
			return binary(200, bytes, {
				'Content-Type': 'application/zip',
				'Content-Length': String(bytes.length),
				'Content-Disposition': `attachment; filename="${job.zip_filename}"`
			});
		},
		{ auth: false }
	);

	api.control('POST', '/admin', ({ body }) => {
		if (Number.isFinite(body?.exportPhaseMs)) settings.exportPhaseMs = Math.max(10, body.exportPhaseMs);
		if (Number.isFinite(body?.itemMs)) settings.itemMs = Math.max(10, body.itemMs);
		return { ...settings };
	});
}
