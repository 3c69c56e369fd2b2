// The renderer and its table of cases as one script for a page: the
// chromium test evaluates it inside the real interface's page.
import { createRenderer } from '../src/markup/render';
import { checkCase, renderCases } from '../src/markup/render_cases';

// The cases whose drawing failed, with what was wrong.
export function run(): Array<{ name: string; failure: string }> {
  return renderCases
    .map((c) => ({ name: c.name, failure: checkCase(c, createRenderer, document) }))
    .filter((r): r is { name: string; failure: string } => r.failure !== null);
}

// Stored texts that try to bring scripts or handlers into the page.
export const hostile = renderCases.filter((c) => /script|svg|img/.test(c.name)).map((c) => c.markup);

export function render(markup: string): DocumentFragment {
  return createRenderer().render(markup);
}
