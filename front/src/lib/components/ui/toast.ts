// Toasts: one fixed container centred at the top (at the bottom on narrow
// windows, where it would cover the header's controls), created on first use
// and removed with its last toast. At most three show at once, the same
// message is never stacked twice, and errors raised on a page the user has
// left go away with it. Messages are plain text unless the caller explicitly
// allows HTML (never for texts coming from the service).
import { isMobileShell } from '$lib/platform/environment';

export type ToastKind = 'success' | 'error' | 'info' | 'warning';

const CONTAINER_ID = 'norvane-toasts';
const ANIMATION_MS = 200;
export const MAX_TOASTS = 3;

interface LiveToast {
	card: HTMLElement;
	key: string;
	kind: ToastKind;
	path: string;
	dismiss: () => void;
	rearm: (duration: number) => void;
}

// Oldest first.
const live: LiveToast[] = [];

const badgeClasses: Record<ToastKind, string> = {
	success: 'bg-emerald-100 text-emerald-700',
	error: 'bg-rose-100 text-rose-700',
	info: 'bg-blue-100 text-blue-700',
	warning: 'bg-amber-100 text-amber-700'
};

const iconPaths: Record<ToastKind, string> = {
	success: 'M5 13l4 4L19 7',
	error: 'M6 6l12 12M18 6L6 18',
	info: 'M12 11v5M12 8h.01',
	warning: 'M12 8v5M12 16h.01'
};

function container(): HTMLElement {
	const existing = document.getElementById(CONTAINER_ID);
	if (existing) return existing;
	const element = document.createElement('div');
	element.id = CONTAINER_ID;
	element.setAttribute('role', 'region');
	element.setAttribute('aria-label', 'Notifications');
	element.className =
		'pointer-events-none fixed inset-x-0 top-0 z-[2147483647] flex flex-col items-center gap-3 px-3 max-md:top-auto max-md:bottom-0 max-md:flex-col-reverse max-md:pb-4';
	element.style.paddingTop = isMobileShell() ? '64px' : '16px';
	document.body.appendChild(element);
	return element;
}

function icon(kind: ToastKind): SVGSVGElement {
	const ns = 'http://www.w3.org/2000/svg';
	const svg = document.createElementNS(ns, 'svg');
	svg.setAttribute('viewBox', '0 0 24 24');
	svg.setAttribute('width', '16');
	svg.setAttribute('height', '16');
	svg.setAttribute('fill', 'none');
	svg.setAttribute('stroke', 'currentColor');
	svg.setAttribute('stroke-width', '2.5');
	svg.setAttribute('stroke-linecap', 'round');
	svg.setAttribute('aria-hidden', 'true');
	const path = document.createElementNS(ns, 'path');
	path.setAttribute('d', iconPaths[kind]);
	svg.appendChild(path);
	return svg;
}

export function showToast(
	message: string,
	kind: ToastKind = 'info',
	allowHtml = false,
	duration = 5000
): void {
	if (typeof document === 'undefined') return;
	// Cards taken out of the page by someone else no longer count.
	for (let i = live.length - 1; i >= 0; i--) if (!live[i].card.isConnected) live.splice(i, 1);
	const key = kind + '\u0000' + message;
	const same = live.find((toast) => toast.key === key);
	if (same) {
		same.rearm(duration);
		return;
	}
	while (live.length >= MAX_TOASTS) live[0].dismiss();
	const host = container();

	const card = document.createElement('div');
	card.setAttribute('role', kind === 'error' ? 'alert' : 'status');
	card.dataset.toastKind = kind;
	card.className =
		'toast pointer-events-auto flex items-start gap-3 rounded-xl border border-slate-200 bg-white px-4 py-3 text-sm text-slate-800 shadow-lg transition duration-200 ease-out opacity-0 -translate-y-3';
	card.style.minWidth = '260px';
	card.style.maxWidth = 'min(92vw, 560px)';

	const badge = document.createElement('span');
	badge.className = `mt-0.5 flex h-6 w-6 shrink-0 items-center justify-center rounded-full ${badgeClasses[kind]}`;
	badge.appendChild(icon(kind));

	const text = document.createElement('div');
	text.className = 'toast-message min-w-0 flex-1 whitespace-pre-line break-words leading-6';
	if (allowHtml) text.innerHTML = message;
	else text.textContent = message;

	const close = document.createElement('button');
	close.type = 'button';
	close.setAttribute('aria-label', 'Fermer la notification');
	close.className =
		'-mr-1 rounded-md px-1.5 text-lg leading-6 text-slate-400 hover:text-slate-700 focus:outline-none focus-visible:ring-2 focus-visible:ring-indigo-600';
	close.textContent = '×';

	card.append(badge, text, close);
	host.appendChild(card);

	requestAnimationFrame(() => {
		card.classList.remove('opacity-0', '-translate-y-3');
	});

	let dismissed = false;
	const dismiss = () => {
		if (dismissed) return;
		dismissed = true;
		clearTimeout(timer);
		const index = live.indexOf(entry);
		if (index !== -1) live.splice(index, 1);
		card.classList.add('opacity-0', '-translate-y-3');
		setTimeout(() => {
			card.remove();
			if (host.childElementCount === 0) host.remove();
		}, ANIMATION_MS);
	};
	let timer = setTimeout(dismiss, duration);
	const entry: LiveToast = {
		card,
		key,
		kind,
		path: window.location.pathname,
		dismiss,
		rearm: (next) => {
			clearTimeout(timer);
			timer = setTimeout(dismiss, next);
		}
	};
	live.push(entry);
	close.addEventListener('click', dismiss);
}

/** After a navigation: the errors of the pages left behind do not follow the user. */
export function dismissErrorsFromOtherPages(pathname: string): void {
	for (const toast of [...live]) {
		if (toast.kind === 'error' && toast.path !== pathname) toast.dismiss();
	}
}
