// Finished answers come from a language model that reads untrusted
// transcripts: they are rendered from Markdown, raw HTML in them is shown as
// text, and the result is sanitised. Links keep only http(s) and open outside
// the window (the root layout's link handler sends target="_blank" links to
// the host's link-opening service).
import DOMPurify from 'dompurify';
import { Marked } from 'marked';

const marked = new Marked({
	gfm: true,
	breaks: true,
	async: false,
	renderer: {
		// Raw markup is not interpreted: it stays visible as text.
		html({ text }) {
			return escapeHtml(text);
		}
	}
});

export function escapeHtml(text: string): string {
	return text
		.replace(/&/g, '&amp;')
		.replace(/</g, '&lt;')
		.replace(/>/g, '&gt;')
		.replace(/"/g, '&quot;')
		.replace(/'/g, '&#39;');
}

const ALLOWED_TAGS = [
	'p',
	'br',
	'hr',
	'h1',
	'h2',
	'h3',
	'h4',
	'h5',
	'h6',
	'strong',
	'em',
	'del',
	's',
	'code',
	'pre',
	'blockquote',
	'ul',
	'ol',
	'li',
	'a',
	'table',
	'thead',
	'tbody',
	'tr',
	'th',
	'td',
	'input'
];
const ALLOWED_ATTR = ['href', 'title', 'align', 'start', 'type', 'checked', 'disabled'];

function isWebLink(href: string): boolean {
	try {
		const url = new URL(href);
		return url.protocol === 'http:' || url.protocol === 'https:';
	} catch {
		return false;
	}
}

let hooked = false;
function installHooks(): void {
	if (hooked) return;
	hooked = true;
	DOMPurify.addHook('afterSanitizeAttributes', (node) => {
		if (node.nodeName === 'A') {
			const href = node.getAttribute('href') ?? '';
			if (isWebLink(href)) {
				node.setAttribute('target', '_blank');
				node.setAttribute('rel', 'noopener noreferrer');
			} else {
				// A relative or other-scheme link would move the window: keep its text only.
				node.removeAttribute('href');
			}
		}
		// Task-list boxes only: no other input survives as a control.
		if (node.nodeName === 'INPUT' && node.getAttribute('type') !== 'checkbox') {
			node.remove();
		}
	});
}

/** Sanitised HTML for a finished answer; throws when rendering fails. */
export function renderMarkdown(text: string): string {
	installHooks();
	const html = marked.parse(text) as string;
	return DOMPurify.sanitize(html, {
		ALLOWED_TAGS,
		ALLOWED_ATTR,
		ALLOWED_URI_REGEXP: /^https?:/i
	});
}
