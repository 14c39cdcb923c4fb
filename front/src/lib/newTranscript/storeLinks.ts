// The mobile applications' store pages, compiled in like the other settings.
// Without a configured address the badges open the store's search for the product.
const env = import.meta.env;

export const storeLinks = {
	ios: (env.VITE_APP_STORE_URL ?? '').trim() || 'https://apps.apple.com/fr/search?term=Norvane',
	android:
		(env.VITE_PLAY_STORE_URL ?? '').trim() ||
		'https://play.google.com/store/search?q=Norvane&c=apps'
};
