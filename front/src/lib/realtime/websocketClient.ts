// The realtime channel: one socket to the service's notification endpoint,
// kept alive with "ping", retried a few times when it drops, and given up at
// once when the service refuses the token before the socket ever opened.
import { realtimeBaseUrl } from '$lib/config/settings';
import { storageGet } from '$lib/platform/storage';
import { showToast } from '$lib/components/ui/toast';

export interface RealtimeMessage {
	type: string;
	payload: unknown;
}

export type MessageHandler = (message: RealtimeMessage) => void;

export const PING_INTERVAL_MS = 30000;
export const RECONNECT_LIMIT = 3;
export const RECONNECT_DELAY_MS = 3000;
export const CONNECTION_LOST_MESSAGE =
	'WebSocket: Connexion temps réel perdue. Veuillez rafraîchir la page.';

interface Dependencies {
	createSocket: (url: string) => WebSocket;
	readToken: () => Promise<string | null>;
	baseUrl: () => string;
	toast: (message: string) => void;
}

export class RealtimeClient {
	private socket: WebSocket | null = null;
	private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
	private pingTimer: ReturnType<typeof setInterval> | null = null;
	private attempts = 0;
	private handlers = new Set<MessageHandler>();
	private connecting = false;
	private intentionallyClosed = false;
	private hasEverOpened = false;
	private deps: Dependencies;

	constructor(deps: Partial<Dependencies> = {}) {
		this.deps = {
			createSocket: (url) => new WebSocket(url),
			readToken: () => storageGet('authToken'),
			baseUrl: () => realtimeBaseUrl,
			toast: (message) => showToast(message, 'error'),
			...deps
		};
	}

	async connect(): Promise<void> {
		if (this.connecting) return;
		if (
			this.socket &&
			(this.socket.readyState === WebSocket.OPEN || this.socket.readyState === WebSocket.CONNECTING)
		) {
			return;
		}
		this.connecting = true;
		const token = await this.deps.readToken();
		if (!token) {
			this.connecting = false;
			return;
		}
		const url = this.deps.baseUrl().replace(/\/+$/, '') + '/ws?token=' + encodeURIComponent(token);
		let socket: WebSocket;
		try {
			socket = this.deps.createSocket(url);
		} catch (error) {
			console.error('WebSocket: could not open', error);
			this.connecting = false;
			return;
		}
		this.socket = socket;
		socket.onopen = () => this.handleOpen();
		socket.onmessage = (event) => this.handleMessage(event.data);
		socket.onclose = (event) => this.handleClose(socket, event.code);
		socket.onerror = () => {};
	}

	onMessage(handler: MessageHandler): () => void {
		this.handlers.add(handler);
		return () => this.handlers.delete(handler);
	}

	disconnect(): void {
		this.intentionallyClosed = true;
		if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
		this.reconnectTimer = null;
		this.stopPing();
		const socket = this.socket;
		this.socket = null;
		this.connecting = false;
		if (socket) {
			socket.onclose = null;
			socket.onmessage = null;
			socket.onopen = null;
			try {
				socket.close();
			} catch {
				// already closed
			}
		}
		this.handlers.clear();
	}

	isConnected(): boolean {
		return this.socket !== null && this.socket.readyState === WebSocket.OPEN;
	}

	private handleOpen(): void {
		console.log('WebSocket: Connected');
		this.attempts = 0;
		this.connecting = false;
		this.intentionallyClosed = false;
		this.hasEverOpened = true;
		this.stopPing();
		this.pingTimer = setInterval(() => {
			if (this.socket && this.socket.readyState === WebSocket.OPEN) this.socket.send('ping');
		}, PING_INTERVAL_MS);
	}

	private handleMessage(data: unknown): void {
		if (data === 'pong') return;
		let message: RealtimeMessage;
		try {
			message = JSON.parse(String(data));
		} catch (error) {
			console.error('WebSocket: Error parsing message:', error);
			return;
		}
		console.log('Received real-time message:', message);
		for (const handler of [...this.handlers]) {
			try {
				handler(message);
			} catch (error) {
				console.error('WebSocket: Error in handler:', error);
			}
		}
	}

	private handleClose(socket: WebSocket, code: number): void {
		if (this.socket !== socket) return;
		console.log('WebSocket: Disconnected');
		this.stopPing();
		this.socket = null;
		this.connecting = false;
		if (!this.hasEverOpened && (code === 1008 || code === 1006)) {
			// The service refused the token: retrying cannot help.
			this.intentionallyClosed = true;
			return;
		}
		if (this.intentionallyClosed) return;
		if (this.attempts < RECONNECT_LIMIT) {
			this.attempts += 1;
			console.log(`WebSocket: Reconnecting (${this.attempts}/${RECONNECT_LIMIT})...`);
			this.reconnectTimer = setTimeout(() => {
				this.reconnectTimer = null;
				void this.connect();
			}, RECONNECT_DELAY_MS);
			return;
		}
		this.deps.toast(CONNECTION_LOST_MESSAGE);
	}

	private stopPing(): void {
		if (this.pingTimer) clearInterval(this.pingTimer);
		this.pingTimer = null;
	}
}

export const websocketClient = new RealtimeClient();
