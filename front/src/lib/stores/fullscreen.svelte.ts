class FullscreenStore {
	isFullscreen = $state(false);

	toggle(): void {
		this.isFullscreen = !this.isFullscreen;
	}
}

export const fullscreenStore = new FullscreenStore();
