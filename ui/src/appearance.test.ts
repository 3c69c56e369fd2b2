import { describe, expect, it } from 'vitest';

import { automaticScale, mergedAppearance, rootLook, settledScaleManual, steppedScale, shownTheme } from './appearance';

describe('appearance', () => {
  it('lays the stored appearance over the defaults', () => {
    expect(mergedAppearance({ size: 1.2, density: 'roomy', font: 5 })).toMatchObject({
      size: 1.2,
      density: 'roomy',
      font: 'Noto Sans',
      spacing: 1.9,
    });
    expect(mergedAppearance(null).column).toBe(80);
  });

  it('writes the root hooks', () => {
    const look = rootLook({ accent: '#112233', font: 'Gentium', column: 70, headings: false }, 'system', true, 1.5);
    expect(look.attributes).toEqual({
      density: 'normal',
      numbers: 'superscript',
      strong: 'hover',
      scrollbars: 'hover',
      headings: 'false',
      animations: 'true',
      theme: 'dark',
    });
    expect(look.variables).toEqual({
      '--accent': '#112233',
      '--reading-font':
        '"Gentium", "Noto Sans Hebrew", "Noto Sans Syriac", "Noto Sans Ethiopic", "Noto Sans Samaritan", "Noto Sans Phoenician", sans-serif',
      '--reading-size': '1',
      '--reading-spacing': '1.9',
      '--reading-column': '70ch',
    });
    expect(look.fontSizePx).toBe(24);
    expect(rootLook({}, 'light', true, 1).variables['--accent']).toBeNull();
  });

  it.each([
    ['light', true, 'light'],
    ['dark', false, 'dark'],
    ['system', false, 'light'],
    ['system', true, 'dark'],
  ] as const)('theme %s with system dark %s shows %s', (theme, dark, shown) =>
    expect(shownTheme(theme, dark)).toBe(shown),
  );

  it('settles the scale at start', () => {
    expect(settledScaleManual(undefined, 1)).toBe(false);
    expect(settledScaleManual(null, 1.2)).toBe(true);
    expect(settledScaleManual(false, 1.2)).toBe(false);
    expect(automaticScale(3200)).toBe(1.5);
    expect(automaticScale(3199)).toBe(1);
  });

  it.each([
    [1, 'larger', 1.1],
    [1.1, 'larger', 1.2],
    [1.2, 'larger', 1.3],
    [2, 'larger', 2],
    [1.95, 'larger', 2],
    [0.75, 'smaller', 0.75],
    [0.8, 'smaller', 0.75],
    [1.3, 'smaller', 1.2],
    [1.7, 'reset', 1],
  ] as const)('%s made %s gives %s', (scale, step, next) => expect(steppedScale(scale, step)).toBe(next));
});
