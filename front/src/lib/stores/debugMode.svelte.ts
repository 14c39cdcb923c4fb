// While on, transcript bubbles show their download buttons.
class DebugModeStore {
	isEnabled = $state(false);

	enable(): void {
		this.isEnabled = true;
	}

	disable(): void {
		this.isEnabled = false;
	}
}

export const debugModeStore = new DebugModeStore();
