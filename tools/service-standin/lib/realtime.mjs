// The notification socket "/ws?token=": "ping" → "pong", and {"type","payload"}
// pushes to the users a change concerns.
import { WebSocketServer } from 'ws';

export class Realtime {
	constructor(db) {
		this.db = db;
		this.wss = new WebSocketServer({ noServer: true });
		this.sockets = new Set();
		this.refuseNew = false;
		// Socket attempts seen, accepted or not (tests count reconnections with it).
		this.upgrades = 0;
	}

	/** Handles an HTTP upgrade; an unknown token is refused before the socket opens. */
	handleUpgrade(request, socket, head) {
		const url = new URL(request.url, 'http://localhost');
		this.upgrades += 1;
		if (url.pathname !== '/ws') return reject(socket, 404, 'Not Found');
		if (this.refuseNew) return reject(socket, 503, 'Service Unavailable');
		const user = this.db.userForToken(url.searchParams.get('token'));
		if (!user) return reject(socket, 401, 'Unauthorized');
		this.wss.handleUpgrade(request, socket, head, (ws) => {
			ws.userId = user.id;
			this.sockets.add(ws);
			ws.on('close', () => this.sockets.delete(ws));
			ws.on('error', () => this.sockets.delete(ws));
			ws.on('message', (data) => {
				if (String(data) === 'ping') ws.send('pong');
			});
		});
	}

	/** Sends {"type","payload"} to the given users' sockets (every socket when userIds is null). */
	push(userIds, type, payload) {
		const text = JSON.stringify({ type, payload });
		let sent = 0;
		for (const ws of this.sockets) {
			if (userIds && !userIds.includes(ws.userId)) continue;
			if (ws.readyState === ws.OPEN) {
				ws.send(text);
				sent++;
			}
		}
		return sent;
	}

	/** Closes every socket with a code; 1006 (no close frame) is a dropped connection. */
	closeAll(code = 1000, reason = '') {
		let closed = 0;
		for (const ws of [...this.sockets]) {
			if (code === 1006) ws.terminate();
			else ws.close(code, reason);
			this.sockets.delete(ws);
			closed++;
		}
		return closed;
	}

	get count() {
		return this.sockets.size;
	}

	close() {
		this.closeAll(1001, 'Server shutting down');
		this.wss.close();
	}
}

function reject(socket, status, text) {
	socket.write(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
	socket.destroy();
}
