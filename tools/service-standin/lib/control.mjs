// Test-only control routes, outside the service's namespace (/__control/...).
// They let end-to-end tests reset data, mint tokens, force answers, push
// realtime messages and drop sockets. Disabled with STANDIN_CONTROL=0.
import { HttpError, reply } from './http.mjs';
import { publicUser } from './data.mjs';

export function registerControl(router, { db, realtime, state }) {
	router.add('POST', '/__control/reset', () => {
		db.reset();
		state.forced.length = 0;
		state.requests.length = 0;
		state.outage = false;
		realtime.refuseNew = false;
		realtime.upgrades = 0;
		return { ok: true };
	});

	// {"email"?} → a fresh token for that user (the demo account by default).
	router.add('POST', '/__control/token', ({ body }) => {
		const user = db.userByEmail(body?.email ?? db.settings.demoEmail);
		if (!user) throw new HttpError(404, 'Unknown user');
		return { access_token: db.issueToken(user.id), token_type: 'bearer', user: publicUser(user) };
	});

	// {"path": "/users/me" | "*", "method"?: "GET" | "*", "status", "body"?, "times"?}
	router.add('POST', '/__control/force', ({ body }) => {
		const status = Number(body?.status);
		if (!body?.path || !Number.isInteger(status) || status < 100 || status > 599) {
			throw new HttpError(400, 'Expected {"path", "status"}');
		}
		let path = String(body.path).split('?')[0];
		if (path.startsWith('/api/')) path = path.slice(4);
		const forced = {
			method: String(body.method ?? '*').toUpperCase(),
			path,
			status,
			body: body.body === undefined ? { detail: `Forced status ${status}` } : body.body,
			times: body.times === undefined || body.times === null ? null : Number(body.times)
		};
		state.forced.push(forced);
		return reply(201, forced);
	});

	router.add('DELETE', '/__control/force', () => {
		state.forced.length = 0;
		return reply(204);
	});

	// {"on"} → while on, every service request and socket is cut off without
	// an answer, as when the service cannot be reached.
	router.add('POST', '/__control/outage', ({ body }) => {
		state.outage = body?.on === true;
		return { outage: state.outage };
	});

	// {"type", "payload", "email"?} → pushed to that user's sockets, or to all.
	router.add('POST', '/__control/push', ({ body }) => {
		if (!body?.type) throw new HttpError(400, 'Expected {"type", "payload"}');
		let userIds = null;
		if (body.email) {
			const user = db.userByEmail(body.email);
			if (!user) throw new HttpError(404, 'Unknown user');
			userIds = [user.id];
		}
		return { sent: realtime.push(userIds, body.type, body.payload ?? null) };
	});

	// {"code"?, "reason"?, "refuseNew"?} → closes every socket; refuseNew keeps refusing new ones.
	router.add('POST', '/__control/close-sockets', ({ body }) => {
		if (body && typeof body.refuseNew === 'boolean') realtime.refuseNew = body.refuseNew;
		const code = body?.code === undefined ? 1000 : Number(body.code);
		return { closed: realtime.closeAll(code, body?.reason ?? '') };
	});

	router.add('GET', '/__control/state', () => ({
		sockets: realtime.count,
		upgrades: realtime.upgrades,
		refuseNew: realtime.refuseNew,
		outage: state.outage,
		forced: state.forced,
		requests: state.requests,
		tracking: db.tracking,
		mail: db.mail
	}));
}
