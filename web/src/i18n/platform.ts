// The system the program runs on, named once for every text that tells a model or the user
// which operating system or shell it is on.
export const OS_NAME = 'Linux';
export const SHELL_NAME = 'bash';
