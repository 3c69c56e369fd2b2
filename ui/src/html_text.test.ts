import { describe, expect, it } from 'vitest';

import { htmlToText } from './html_text';

describe('htmlToText', () => {
  it.each([
    ['empty', '', ''],
    ['paragraphs end in line feeds, trimmed at the ends', '<p>One</p><p>Two</p>', 'One\nTwo'],
    ['a line break is a line feed', '<p>One<br>Two</p>', 'One\nTwo'],
    ['headings, list items and rows end their lines', '<h1>T</h1><ul><li>a</li><li>b</li></ul>', 'T\na\nb'],
    ['cells of one row run together', '<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>', 'ab\nc'],
    [
      'other elements are unwrapped, their text kept',
      '<p><a href="x">link</a> and <mark>mark</mark></p>',
      'link and mark',
    ],
    ['script and style go with their content', '<p>a<script>alert(1)</script><style>p{}</style>b</p>', 'ab'],
    [
      'the content of other dropped elements stays',
      '<p>a<svg><title>s</title></svg><noscript>n</noscript>b</p>',
      'asnb',
    ],
    ['h5 is not a block here', '<h5>a</h5><h5>b</h5>', 'ab'],
    ['entities are text', '<p>&lt;b&gt; &amp;</p>', '<b> &'],
  ])('%s', (_name, html, text) => {
    expect(htmlToText(html)).toBe(text);
  });
});
