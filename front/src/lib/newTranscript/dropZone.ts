// Drag and drop onto the upload area: highlight while a drag is over it, and
// hand over the first dropped file. Detached with the element.
export interface DropZoneOptions {
	onfile: (file: File) => void;
	onhighlight: (on: boolean) => void;
}

export function dropZone(node: HTMLElement, options: DropZoneOptions) {
	let current = options;
	const over = (event: DragEvent) => {
		event.preventDefault();
		if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
		current.onhighlight(true);
	};
	const leave = (event: DragEvent) => {
		// Moving onto a child fires a leave on the parent: only leaving the area counts.
		if (event.relatedTarget instanceof Node && node.contains(event.relatedTarget)) return;
		current.onhighlight(false);
	};
	const drop = (event: DragEvent) => {
		event.preventDefault();
		current.onhighlight(false);
		const file = event.dataTransfer?.files?.[0];
		if (file) current.onfile(file);
	};
	node.addEventListener('dragenter', over);
	node.addEventListener('dragover', over);
	node.addEventListener('dragleave', leave);
	node.addEventListener('drop', drop);
	return {
		update(next: DropZoneOptions) {
			current = next;
		},
		destroy() {
			node.removeEventListener('dragenter', over);
			node.removeEventListener('dragover', over);
			node.removeEventListener('dragleave', leave);
			node.removeEventListener('drop', drop);
		}
	};
}
