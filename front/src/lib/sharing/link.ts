// The public link of a shared transcript. Inside the desktop host or the
// mobile shell the page's own origin is a local one nobody else can open, so
// the link points at the public web site instead.

export interface LinkEnvironment {
	desktopHost: boolean;
	mobileShell: boolean;
	origin: string;
	websiteBaseUrl: string;
}

export function shareLink(identifier: string, env: LinkEnvironment): string {
	const base = env.desktopHost || env.mobileShell ? env.websiteBaseUrl : env.origin;
	return `${base.replace(/\/+$/, '')}/share/${encodeURIComponent(identifier)}`;
}
