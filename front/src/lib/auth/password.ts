// Password rules shared by registration and password reset. Each rule is
// exported on its own so that forms can say which one is broken.

export function isPasswordLengthValid(password: string): boolean {
	return password.length >= 8;
}

export function isPasswordUpperCaseValid(password: string): boolean {
	return /[A-Z]/.test(password);
}

export function isPasswordNumberValid(password: string): boolean {
	return /[0-9]/.test(password);
}

export function isPasswordValid(password: string): boolean {
	return (
		isPasswordLengthValid(password) &&
		isPasswordUpperCaseValid(password) &&
		isPasswordNumberValid(password)
	);
}
