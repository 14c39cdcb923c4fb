// The whole front end runs in the client: the host serves one static entry document.
export const ssr = false;
export const prerender = false;
