// The DOM matchers and the component clean-up only where a DOM is: the files
// that run in node (pure logic) would spend most of their set-up importing them.
if (typeof document !== 'undefined') {
	await import('@testing-library/jest-dom/vitest');
	await import('@testing-library/svelte/vitest');
}
