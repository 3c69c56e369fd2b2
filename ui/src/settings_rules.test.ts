import { describe, expect, it } from 'vitest';

import {
  checkSettings,
  invalidNamedLayout as m3,
  invalidReadingOrLayout as m2,
  invalidSettings as m1,
  isBlank,
  settingsInvalidValue,
  settingsNotObject,
  trimWhiteSpace,
  unsupportedChoice as m4,
} from './settings_rules';

const ok = null;

// The cases the program's own strict check is tested with, as the JSON the
// interface would send.
describe('checkSettings', () => {
  it.each<[string, string | null]>([
    ['{}', ok],
    ['{"theme":"Dark"}', m1],
    ['{"book_order":"Hebrew"}', m1],
    ['{"scale":0.7499}', m1],
    ['{"scale":2.0001}', m1],
    ['{"scale":0.75}', ok],
    ['{"scale":2}', ok],
    ['{"hidden":["search","bible","search","toolbar"]}', m1],
    ['{"hidden":["search","bible","search"]}', ok],
    ['{"named":[{"name":"   ","layout":{"grid":{},"panels":{}}}]}', m1],
    ['{"named":[{"name":"\\u3000\\u0085","layout":{"grid":{},"panels":{}}}]}', m1],
    ['{"named":null}', m1],
    ['{"named":[{"name":"Mine","layout":{}}]}', m3],
    ['{"named":[{"name":"Mine","layout":{"grid":{},"panels":[]}}]}', m3],
    ['{"named":[{"name":"Mine","layout":{"grid":{},"panels":{}}}]}', ok],
    ['{"shortcuts":{"a":5}}', m1],
    ['{"shortcuts":{"a":""}}', ok],
    ['{"shortcuts":[]}', m1],
    ['{"reader":[]}', m2],
    ['{"reader":"tabs"}', m2],
    ['{"reader":{"tabs":[]}}', ok],
    ['{"layout":{}}', m2],
    ['{"layout":{"grid":{}}}', m2],
    ['{"layout":{"grid":[],"panels":{}}}', m2],
    ['{"layout":[]}', m2],
    ['{"layout":{"grid":{},"panels":{}}}', ok],
    ['{"layout":null}', ok],
    ['{"reader":[],"appearance":{"accent":"red"}}', m2],
    ['{"reader":[],"named":[{"name":"x","layout":{}}]}', m2],
    ['{"named":[{"name":"x","layout":{}}],"appearance":{"accent":"red"}}', m3],
    ['{"appearance":{"accent":"#a1B2c3"}}', ok],
    ['{"appearance":{"accent":"#a1B2c"}}', m4],
    ['{"appearance":{"accent":"a1B2c3d"}}', m4],
    ['{"appearance":{"accent":"#a1B2cg"}}', m4],
    ['{"appearance":{"font":""}}', m4],
    [`{"appearance":{"font":"${'f'.repeat(100)}"}}`, ok],
    [`{"appearance":{"font":"${'f'.repeat(101)}"}}`, m4],
    [`{"appearance":{"font":"${'é'.repeat(51)}"}}`, m4],
    ['{"appearance":{"font":"Noto\\tSans"}}', m4],
    ['{"appearance":{"font":"Noto\\u007fSans"}}', m4],
    ['{"appearance":{"font":"Noto\\u0085Sans"}}', m4],
    ['{"appearance":{"font":"Noto\\u00a0Sans \\u00e9"}}', ok],
    ['{"appearance":{"size":0.75}}', ok],
    ['{"appearance":{"size":3}}', ok],
    ['{"appearance":{"size":3.01}}', m4],
    ['{"appearance":{"size":5}}', m4],
    ['{"appearance":{"spacing":0.99}}', m4],
    ['{"appearance":{"column":30}}', ok],
    ['{"appearance":{"column":160}}', ok],
    ['{"appearance":{"column":29}}', m4],
    ['{"appearance":{"column":161}}', m4],
    ['{"appearance":{"density":"Roomy"}}', m4],
    ['{"appearance":{"numbers":"none"}}', m4],
    ['{"appearance":{"strong":"always"}}', m4],
    ['{"appearance":{"scrollbars":"never"}}', m4],
    ['{"appearance":["#123456","Noto Serif"]}', ok],
    ['{"downloads_folder":"Downloads"}', m4],
    ['{"downloads_folder":""}', m4],
    ['{"downloads_folder":"/does/not/exist"}', ok],
    ['{"downloads_folder":null}', ok],
    ['{"extra_folders":["/a","b"]}', m4],
    ['{"extra_folders":["/a"],"hidden_books":["z","z"],"preset":"","maximized":true}', ok],
    // Values the program cannot read at all.
    ['{"theme":null}', settingsInvalidValue],
    ['{"hidden":null}', settingsInvalidValue],
    ['{"scale":"1"}', settingsInvalidValue],
    ['{"scale_manual":1}', settingsInvalidValue],
    ['{"appearance":null}', settingsInvalidValue],
    ['{"appearance":{"colour":"red"}}', settingsInvalidValue],
    ['{"appearance":{"column":80.5}}', settingsInvalidValue],
    ['{"appearance":{"column":-1}}', settingsInvalidValue],
    ['{"appearance":[1,2,3,4,5,6,7,8,9,10,11,12]}', settingsInvalidValue],
    ['{"extra_folders":[1]}', settingsInvalidValue],
    // The keys the program owns are never taken from the interface.
    ['{"width":639,"height":1,"windows":5,"maximized":"yes","hidden_books":7}', ok],
  ])('%s', (text, message) => {
    expect(checkSettings(JSON.parse(text))).toBe(message);
  });

  it('refuses what is not an object and a NaN that JSON cannot carry', () => {
    expect(checkSettings(null)).toBe(settingsNotObject);
    expect(checkSettings([])).toBe(settingsNotObject);
    expect(checkSettings({ scale: Number.NaN })).toBe(settingsInvalidValue);
    expect(checkSettings({ appearance: { spacing: Number.NaN } })).toBe(settingsInvalidValue);
  });
});

describe('white space', () => {
  it.each([
    [' \t\n', true],
    ['\u3000\u00a0\u2028', true],
    ['\ufeff', false],
    ['a', false],
  ])('isBlank(%j) is %s', (text, blank) => expect(isBlank(text)).toBe(blank));

  it('trims White_Space only', () => {
    expect(trimWhiteSpace('\u0085 Mine \u3000')).toBe('Mine');
    expect(trimWhiteSpace('\ufeffMine')).toBe('\ufeffMine');
  });
});
