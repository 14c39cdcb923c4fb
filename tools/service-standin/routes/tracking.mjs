// Usage events: stored for inspection through /__control/state.
export default function register(api) {
	api.post(
		'/tracking/track',
		({ body }) => {
			if (body && typeof body.event_name === 'string' && body.event_name !== '') {
				api.db.tracking.push({ event_name: body.event_name, metadata: body.metadata ?? null });
			}
			return { ok: true };
		},
		{ auth: false }
	);
}
