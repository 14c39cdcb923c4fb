#!/usr/bin/env node
// Local stand-in of the Norvane service: `node server.mjs [--port N] [--host H]`.
import { createStandin } from './lib/app.mjs';

function option(name, fallback) {
	const args = process.argv.slice(2);
	for (let i = 0; i < args.length; i++) {
		if (args[i] === `--${name}`) return args[i + 1];
		if (args[i].startsWith(`--${name}=`)) return args[i].slice(name.length + 3);
	}
	return fallback;
}

const port = Number(option('port', process.env.STANDIN_PORT ?? 8787));
const host = option('host', process.env.STANDIN_HOST ?? '127.0.0.1');
if (!Number.isInteger(port) || port < 0 || port > 65535) {
	console.error(`stand-in: invalid port ${option('port')}`);
	process.exit(2);
}

const standin = await createStandin({ control: process.env.STANDIN_CONTROL !== '0' });
const actual = await standin.listen(port, host);
console.log(`stand-in: listening on http://${host}:${actual} (ws://${host}:${actual}/ws)`);

const stop = () => {
	standin.close().then(() => process.exit(0));
	setTimeout(() => process.exit(0), 1000).unref();
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
