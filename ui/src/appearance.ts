// Theme, scale and the reading appearance as the page root carries them:
// data attributes that select the style sheet's rules, CSS variables for
// the reading text, and the root font size that scales every rem.

import { appearanceDefaults } from './settings_rules';

export type AppearanceValues = typeof appearanceDefaults;

const scriptFonts =
  '"Noto Sans Hebrew", "Noto Sans Syriac", "Noto Sans Ethiopic", "Noto Sans Samaritan", "Noto Sans Phoenician"';

// The stored appearance laid over the defaults (a value of the wrong type
// keeps its default).
export function mergedAppearance(stored: unknown): AppearanceValues {
  const out: Record<string, unknown> = { ...appearanceDefaults };
  if (typeof stored === 'object' && stored !== null && !Array.isArray(stored)) {
    for (const [key, value] of Object.entries(stored)) {
      if (key in appearanceDefaults && typeof value === typeof out[key]) out[key] = value;
    }
  }
  return out as AppearanceValues;
}

export interface RootLook {
  attributes: Record<string, string>;
  // CSS variables; null removes one.
  variables: Record<string, string | null>;
  fontSizePx: number;
}

// What the root element shows for an appearance, a theme setting, whether
// the system prefers dark, and the scale.
export function rootLook(stored: unknown, theme: string, systemDark: boolean, scale: number): RootLook {
  const a = mergedAppearance(stored);
  return {
    attributes: {
      density: a.density,
      numbers: a.numbers,
      strong: a.strong,
      scrollbars: a.scrollbars,
      headings: String(a.headings),
      animations: String(a.animations),
      theme: shownTheme(theme, systemDark),
    },
    variables: {
      '--accent': a.accent === '' ? null : a.accent,
      '--reading-font': `${JSON.stringify(a.font)}, ${scriptFonts}, sans-serif`,
      '--reading-size': String(a.size),
      '--reading-spacing': String(a.spacing),
      '--reading-column': `${a.column}ch`,
    },
    fontSizePx: 16 * scale,
  };
}

// "light" or "dark": the stored choice, or for "system" the system's.
export function shownTheme(theme: string, systemDark: boolean): 'light' | 'dark' {
  if (theme === 'light' || theme === 'dark') return theme;
  return systemDark ? 'dark' : 'light';
}

// The theme key: the opposite of what the page shows now.
export function toggledTheme(shown: string): 'light' | 'dark' {
  return shown === 'dark' ? 'light' : 'dark';
}

// The scale chosen for a wide screen when the user has not chosen one.
export function automaticScale(screenWidth: number): number {
  return screenWidth >= 3200 ? 1.5 : 1;
}

// scale_manual as start-up settles it: when missing, a scale other than 1
// counts as chosen by hand.
export function settledScaleManual(scaleManual: boolean | null | undefined, scale: number): boolean {
  return scaleManual ?? scale !== 1;
}

export type TextSizeStep = 'larger' | 'smaller' | 'reset';

const minimumScale = 0.75;
const maximumScale = 2;

// The scale after a text-size key.
export function steppedScale(scale: number, step: TextSizeStep): number {
  if (step === 'reset') return 1;
  const next = Math.round((scale + (step === 'larger' ? 0.1 : -0.1)) * 100) / 100;
  return Math.min(maximumScale, Math.max(minimumScale, next));
}
