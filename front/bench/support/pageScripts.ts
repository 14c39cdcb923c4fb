// Scripts run inside the page, as plain text so that Chromium (playwright)
// and the desktop host (WebDriver) run the very same code. Each is the body of
// an async function whose arguments are `args`; it returns its measures.

/** A settled frame: after the next animation frame, the task that follows it. */
const AFTER_PAINT = `
	const afterPaint = () => new Promise((r) => requestAnimationFrame(() => {
		const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0);
	}));`;

/**
 * In-app navigation to args[0] (a link click, as a user's), until `args[1]`
 * (a selector) is in the page and painted; then until the element matching
 * `args[2]` has drawn all its items (data-drawn equals data-items). Answers
 * { painted, complete } in ms from the click, and `answered`: when the last
 * request whose address contains `args[3]` got its answer (ms from the click,
 * null when there was none). No eval: the host's content security policy
 * forbids it.
 */
export const NAVIGATE_AND_PAINT = `${AFTER_PAINT}
	const [path, selector, progressive, request] = args;
	const complete = () => {
		const e = document.querySelector(progressive);
		return !!e && e.dataset.drawn === e.dataset.items;
	};
	const start = performance.now();
	const link = document.createElement('a');
	link.href = path;
	document.body.appendChild(link);
	link.click();
	link.remove();
	await new Promise((resolve) => {
		if (document.querySelector(selector)) return resolve();
		const observer = new MutationObserver(() => {
			if (document.querySelector(selector)) { observer.disconnect(); resolve(); }
		});
		observer.observe(document.body, { childList: true, subtree: true });
	});
	await afterPaint();
	const painted = performance.now() - start;
	const answers = performance.getEntriesByType('resource')
		.filter((e) => e.name.includes(request) && e.startTime >= start);
	const answered = answers.length ? answers[answers.length - 1].responseEnd - start : null;
	while (!complete()) await new Promise((r) => setTimeout(r, 5));
	await afterPaint();
	return { painted, answered, complete: performance.now() - start };`;

/**
 * Plays: args[0] time updates of the shared playback state, one per frame as
 * the player sends them, stepping args[1] seconds from args[2]. Answers the
 * script time of each update (from the write to the end of the work it
 * caused, microtasks included) and the body's DOM changes per update.
 */
export const TIME_UPDATES = `${AFTER_PAINT}
	const [count, step, from] = args;
	const playback = window.__NORVANE_PLAYBACK__;
	if (!playback) throw new Error('the playback state is not exposed');
	const body = document.querySelector('[data-testid=transcript-body]');
	const observer = new MutationObserver(() => {});
	observer.observe(body, { subtree: true, childList: true, attributes: true, characterData: true });
	const nextTask = () => new Promise((r) => {
		const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0);
	});
	playback.isPlaying = true;
	await afterPaint();
	observer.takeRecords();
	const times = [];
	const changes = [];
	let t = from;
	for (let i = 0; i < count; i++) {
		await new Promise((r) => requestAnimationFrame(r));
		const start = performance.now();
		playback.currentTime = t;
		await nextTask();
		times.push(performance.now() - start);
		changes.push(observer.takeRecords().filter((m) => m.type === 'childList' || m.attributeName !== 'class').length);
		t += step;
	}
	playback.isPlaying = false;
	observer.disconnect();
	return { times, changes };`;
