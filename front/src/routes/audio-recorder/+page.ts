// Works only with the browser's or the host's audio: never rendered on a server.
export const ssr = false;
