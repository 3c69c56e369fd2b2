// The program's version, as the About dialog shows it.
export const version = '1.0.4';
