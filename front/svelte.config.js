import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	kit: {
		// Single-page app: the host serves index.html for every unknown path.
		adapter: adapter({ fallback: 'index.html', strict: false }),
		alias: { $lib: 'src/lib' }
	}
};

export default config;
