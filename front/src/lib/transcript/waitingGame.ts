// The little jumping game shown while a transcript is processed. One step
// advances the world by a frame length measured in 1/60 s units.

export type GamePhase = 'waiting' | 'playing' | 'gameOver';

export const FIELD_WIDTH = 600;
export const CHARACTER = { x: 50, size: 30, lift: 6 };
export const OBSTACLE = { width: 20, height: 14, spawnX: 600, gap: 150, dropX: -20 };
export const OBSTACLE_COLORS = ['#6366f1', '#f59e0b', '#10b981', '#ef4444', '#0ea5e9'];
const JUMP_SPEED = 10;
const GRAVITY = 0.75;
const SPAWN_CHANCE = 0.009;
const BASE_SPEED = 3;
/** Longest frame simulated at once, in ms. */
export const MAX_FRAME_MS = 50;

export interface Obstacle {
	x: number;
	color: string;
}

export interface GameState {
	phase: GamePhase;
	height: number;
	speed: number;
	obstacles: Obstacle[];
	frames: number;
	playSeconds: number;
}

export const newGame = (): GameState => ({
	phase: 'waiting',
	height: 0,
	speed: 0,
	obstacles: [],
	frames: 0,
	playSeconds: 0
});

export const score = (state: GameState) => Math.floor(state.frames / 10);

/** The Space key: start, jump, or back to waiting after a loss. */
export function pressSpace(state: GameState): void {
	if (state.phase === 'waiting') {
		Object.assign(state, newGame(), { phase: 'playing' });
		return;
	}
	if (state.phase === 'gameOver') {
		Object.assign(state, newGame());
		return;
	}
	const onGround = state.height === 0;
	const falling = state.speed < 0 && state.height <= 20;
	if (onGround || falling) state.speed = JUMP_SPEED;
}

export const speedFactor = (playSeconds: number) => 1.4 * (1 + 0.8 * Math.min(1, playSeconds / 75));

/** Advances a playing game by `elapsedMs` (capped at 50 ms); `random` gives 0..1. */
export function step(
	state: GameState,
	elapsedMs: number,
	random: () => number = Math.random
): void {
	if (state.phase !== 'playing') return;
	const ms = Math.min(MAX_FRAME_MS, Math.max(0, elapsedMs));
	const units = ms / (1000 / 60);
	state.frames += units;
	state.playSeconds += ms / 1000;

	if (state.height > 0 || state.speed > 0) {
		state.height += state.speed * units;
		state.speed -= GRAVITY * units;
		if (state.height <= 0) {
			state.height = 0;
			state.speed = 0;
		}
	}

	const move = BASE_SPEED * units * speedFactor(state.playSeconds);
	for (const obstacle of state.obstacles) obstacle.x -= move;
	state.obstacles = state.obstacles.filter((o) => o.x > OBSTACLE.dropX);

	const last = state.obstacles[state.obstacles.length - 1];
	const roomy = !last || OBSTACLE.spawnX - last.x >= OBSTACLE.gap;
	if (roomy && random() < 1 - Math.pow(1 - SPAWN_CHANCE, units)) {
		state.obstacles.push({
			x: OBSTACLE.spawnX,
			color: OBSTACLE_COLORS[Math.floor(random() * OBSTACLE_COLORS.length)]
		});
	}

	if (state.obstacles.some((o) => o.x >= 0 && o.x <= 100 && hits(state, o)))
		state.phase = 'gameOver';
}

/** Overlap of the character's box with an obstacle, both standing on the ground line. */
function hits(state: GameState, obstacle: Obstacle): boolean {
	const left = CHARACTER.x;
	const right = CHARACTER.x + CHARACTER.size;
	const bottom = CHARACTER.lift + state.height;
	return obstacle.x < right && obstacle.x + OBSTACLE.width > left && bottom < OBSTACLE.height;
}
