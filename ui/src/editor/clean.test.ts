import { describe, expect, it } from 'vitest';

import { clean, cleanStyle } from './clean';

const png = 'data:image/png;base64,iVBORw0KGgo=';

describe('clean', () => {
  it.each([
    ['empty', '', ''],
    [
      'a pasted script, web video and red bold span',
      '<p><span style="color: red; font-weight: bold">red</span><script>alert(1)</script></p>' +
        '<iframe src="https://video.example/embed/1"></iframe>',
      '<p><span style="color: red"><strong>red</strong></span></p>' +
        '<a href="https://video.example/embed/1">Video: https://video.example/embed/1</a>',
    ],
    [
      'a video of a source element',
      '<video><source src="http://v.example/a.mp4"></video>',
      '<a href="http://v.example/a.mp4">Video: http://v.example/a.mp4</a>',
    ],
    [
      'a frame of another address goes',
      '<p>a</p><iframe src="javascript:alert(1)"></iframe><embed src="x.swf">',
      '<p>a</p>',
    ],
    [
      'styles become elements, the last outermost',
      '<span style="font-weight: 700; font-style: italic; text-decoration: underline line-through; vertical-align: super">x</span>',
      '<span><sup><s><u><em><strong>x</strong></em></u></s></sup></span>',
    ],
    ['a weight under 600 is not bold', '<span style="font-weight: 500">x</span>', '<span>x</span>'],
    ['a tel: link loses its address', '<p><a href="tel:123">call</a></p>', '<p><a>call</a></p>'],
    ['a scripting link loses its address', '<p><a href="javascript:alert(1)">x</a></p>', '<p><a>x</a></p>'],
    [
      'schemes and picture prefixes in small letters',
      '<p><a href="HTTPS://Example.org/A">a</a><a href="Orvane:John%203%3A16">b</a></p><img src="DATA:IMAGE/PNG;BASE64,iVBORw0KGgo=">',
      '<p><a href="https://Example.org/A">a</a><a href="orvane:John%203%3A16">b</a></p><img src="data:image/png;base64,iVBORw0KGgo=">',
    ],
    [
      'the program’s links stay',
      '<p><a href="strong:H7225">H7225</a> <a href="mailto:a@b.c">m</a></p>',
      '<p><a href="strong:H7225">H7225</a> <a href="mailto:a@b.c">m</a></p>',
    ],
    ['an embedded picture stays', `<img src="${png}" alt="A" width="240">`, `<img src="${png}" alt="A" width="240">`],
    [
      'a GIF, a web picture and a broken base64 go',
      '<img src="data:image/gif;base64,R0lG"><img src="https://x/a.png"><img src="data:image/png;base64,**">',
      '',
    ],
    ['unknown elements are unwrapped', '<section><p>a</p><font>b</font></section>', '<p>a</p>b'],
    ['svg goes with its content', '<p>a<svg><text>b</text></svg>c</p>', '<p>ac</p>'],
    [
      'class, id and events go; data- and aria- stay',
      '<p class="c" id="i" onclick="x()" data-x="1" aria-label="l">a</p>',
      '<p data-x="1" aria-label="l">a</p>',
    ],
    ['a wrong direction goes', '<p dir="sideways">a</p><p dir="rtl">b</p>', '<p>a</p><p dir="rtl">b</p>'],
    [
      'only checkboxes of inputs',
      '<label><input type="text"><input type="checkbox" checked=""></label>',
      '<label><input type="checkbox" checked=""></label>',
    ],
    [
      'a task list as the editor writes it',
      '<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked="checked"><span></span></label><div><p>done</p></div></li></ul>',
      '<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked="checked"><span></span></label><div><p>done</p></div></li></ul>',
    ],
    [
      'a table with column widths',
      '<table style="min-width: 75px"><colgroup><col style="width: 100px"></colgroup><tbody><tr><td colspan="1" rowspan="1" colwidth="100"><p>a</p></td></tr></tbody></table>',
      '<table><colgroup><col></colgroup><tbody><tr><td colspan="1" rowspan="1" colwidth="100"><p>a</p></td></tr></tbody></table>',
    ],
    [
      'a highlight',
      '<p><mark data-color="#ffe08a" style="background-color: #ffe08a; color: inherit">h</mark></p>',
      '<p><mark data-color="#ffe08a" style="background-color: #ffe08a; color: inherit">h</mark></p>',
    ],
  ])('%s', (_name, html, cleaned) => {
    expect(clean(html)).toBe(cleaned);
  });

  it('is stable: cleaning its own result changes nothing', () => {
    const html =
      '<p dir="auto" style="text-align: center; line-height: 2; margin-left: 24px">a <a href="orvane:x">b</a></p>';
    expect(clean(clean(html))).toBe(clean(html));
  });
});

describe('cleanStyle', () => {
  it.each([
    ['color: #abc', 'color: #abc'],
    ['color: #abcdef12', 'color: #abcdef12'],
    ['color: #ab', ''],
    ['color: rgb(1, 2, 3); background-color: rgba(1,2,3,.5)', 'color: rgb(1, 2, 3); background-color: rgba(1,2,3,.5)'],
    ['color: url(x)', ''],
    ['color: red blue', ''],
    ['font-size: 16px; font-size: 12pt; font-size: 100px; font-size: 1.5rem', 'font-size: 16px; font-size: 12pt'],
    ['text-align: justify; text-align: start', 'text-align: justify'],
    ['line-height: 1.5; line-height: 1.25', 'line-height: 1.5'],
    ['margin-left: 48px; margin-left: 0; margin-left: 30px; margin-left: 144px', 'margin-left: 48px; margin-left: 0'],
    ['font-family: "Noto Sans Hebrew"; font-family: Arial', 'font-family: "Noto Sans Hebrew"'],
    ['position: fixed; font-size: 14px', 'font-size: 14px'],
    ['COLOR: Red', 'color: Red'],
  ])('%s', (style, kept) => {
    expect(cleanStyle(style)).toBe(kept);
  });
});
