// The program's commands and events as the interface calls and hears them:
// each command's named arguments and its answer, spelled exactly as the
// program reads and writes them. Commands join this table as the interface
// starts to call them.

import type { Channel, Json } from './protocol';

export type { Json };

// The reading look of the text; every key the program keeps.
export interface Appearance {
  accent: string;
  font: string;
  size: number;
  spacing: number;
  column: number;
  density: string;
  numbers: string;
  headings: boolean;
  strong: string;
  scrollbars: string;
  animations: boolean;
}

// The settings record as load_settings answers it and save_settings takes
// it. Keys the record does not name travel along unchanged.
export interface Settings {
  appearance: Appearance;
  theme: string;
  scale: number;
  scale_manual: boolean | null;
  width: number;
  height: number;
  maximized: boolean;
  layout: Json;
  hidden: string[];
  book_order: string;
  reader: Json;
  hidden_books: string[];
  extra_folders: string[];
  named: Json;
  shortcuts: Json;
  preset: string;
  windows: Json;
  downloads_folder: string | null;
  [other: string]: Json | Appearance | undefined;
}

export interface VerseRef {
  book: string;
  chapter: number;
  verse: number;
  part: string;
}

export interface Passage {
  book: string;
  chapter: number;
  verse: number | null;
  end_verse: number | null;
}

export interface VerseNote {
  marker: string;
  kind: string;
  markup: string;
}

export interface Verse {
  reference: VerseRef;
  end_verse: number;
  markup: string;
  paragraph: boolean;
  notes: VerseNote[];
  headings: string[];
}

export interface Metadata {
  id: string;
  kind: string;
  title: string;
  short_name: string;
  language: string;
  direction: string;
  versification: string;
  [other: string]: Json;
}

export interface ModuleBook {
  code: string;
  name: string;
  chapters: number;
}

export interface Installed {
  key: string;
  metadata: Metadata;
  books: ModuleBook[];
}

export interface BuiltIn {
  id: string;
  title: string;
  hidden: boolean;
  source: string;
  licence: string;
}

export interface Refusal {
  path: string;
  message: string;
}

export interface Catalog {
  built_in: BuiltIn[];
  modules: Installed[];
  refused: Refusal[];
  // Changes whenever the catalogue may have changed; given back as `known`,
  // the program answers null while it is still current.
  revision?: number;
}

export interface Mapped {
  references: VerseRef[];
  message: string | null;
}

// A personal note as the notes store keeps it. A note of the list carries
// no html and no document.
export interface NoteItem {
  id: string;
  // "study", "topic", "label", "journal", "bookmark" or "highlight".
  kind: string;
  title: string;
  folder: string;
  // The verse numbering of `passage`.
  scheme: string;
  passage: VerseRef | null;
  // The editor's document tree; null when absent.
  document: Json;
  html: string;
  color: string;
  label: string;
  // Milliseconds since 1970.
  changed: number;
  revision: number;
  deleted: boolean;
}

// A note placed at one verse of the numbering `mapped` was asked for.
export interface MappedNote {
  id: string;
  kind: string;
  label: string;
  color: string;
  passage: VerseRef;
}

// The actions of notes_action: action -> {args, result}. Paths are texts.
export interface NotesActions {
  get: { args: { id: string }; result: NoteItem };
  list: { args: null; result: NoteItem[] };
  save: { args: { item: NoteItem }; result: NoteItem };
  // The notes of one kind attached to a verse, as numbered in `scheme`.
  matching: { args: { passage: VerseRef; scheme: string; kind: string }; result: NoteItem[] };
  mapped: { args: { scheme: string }; result: MappedNote[] };
  daily: { args: null; result: null };
  // A manual backup now; answers its path.
  backup: { args: null; result: string };
  // The backups, newest first.
  backups: { args: null; result: string[] };
  'backup-location': { args: null; result: string };
  'backup-folder': { args: { folder: string }; result: null };
  preview: { args: { path: string }; result: NoteItem[] };
  // Answers the path of the backup made before restoring.
  restore: { args: { path: string }; result: string };
  // Answers the number of notes added.
  import: { args: { path: string }; result: number };
}

export type NotesActionName = keyof NotesActions;

// One call of notes_action: an action and its arguments.
export type NotesAction = { [A in NotesActionName]: { action: A; args: NotesActions[A]['args'] } }[NotesActionName];

// A `Commentary` range of a commentary module.
export interface CommentaryItem {
  start: VerseRef;
  end: VerseRef;
  markup: string;
}

// One installed Bible's verses at a reference (`compare`).
export interface ComparedBible {
  key: string;
  title: string;
  verses: Verse[];
  // The mapping message for that Bible, or null.
  message: string | null;
}

// One cross reference with its verses in the current Bible (`references`).
export interface CrossReference {
  reference: VerseRef;
  verses: Verse[];
}

// One column of an aligned row (`align`).
export interface AlignedColumn {
  key: string;
  title: string;
  verses: Verse[];
  message: string | null;
}

// One verse of the current Bible's chapter with its columns (`align`); verse
// 0 is the chapter heading.
export interface AlignedRow {
  reference: VerseRef;
  origin: string;
  columns: AlignedColumn[];
}

export interface Resource {
  key: string;
  title: string;
  markup: string;
  // A "data:" URL of a GIF, JPEG or PNG picture, or null.
  picture: string | null;
  passages: string[];
}

// One Bible of a word study.
export interface WordStudyBible {
  key: string;
  title: string;
  // Whether the Bible has word tags.
  tagged: boolean;
  // Surface form -> count, in the index's order.
  forms: Record<string, number>;
  lemmas: string[];
  references: VerseRef[];
}

// The answer of `words` and `occurrences`.
export interface WordStudy {
  // The lexicon entry markup.
  entry: string;
  bibles: WordStudyBible[];
}

// The study actions: action -> the answer read.
export interface StudyAnswers {
  keys: string[];
  entry: string;
  'related-topics': string[];
  commentary: CommentaryItem[];
  compare: ComparedBible[];
  references: CrossReference[];
  align: AlignedRow[];
  resource: Resource;
  'harmony-passage': Verse[];
  words: WordStudy;
  occurrences: WordStudy;
}

export type StudyAction = keyof StudyAnswers;

// One study request; also the arguments of study_query.
export interface StudyRequest {
  action: StudyAction;
  key: string;
  reference: VerseRef;
  query: string;
}

// One answer of study_batch: the value, or the failure's text.
export interface StudyBatchEntry {
  value: Json;
  error: string | null;
}

// A document page that cites a verse.
export interface Mention {
  path: string;
  page: number;
  // The page's text came from text recognition.
  machine_read: boolean;
}

export interface Mentions {
  hits: Mention[];
  message: string | null;
}

// A search of one module's index.
export interface SearchQuery {
  text: string;
  // "all", "phrase" or "any".
  kind: string;
  excluded: string;
  exact_accents: boolean;
  // A range preset or a custom range.
  range: string;
  current: VerseRef;
  offset: number;
  limit: number;
}

// One hit: an entry has an empty book and its key as label, a verse an
// empty label.
export interface SearchHit {
  reference: VerseRef;
  label: string;
  markup: string;
  text: string;
}

// One page of a module's results.
export interface SearchResults {
  total: number;
  // Book code -> hits, in byte order of the codes ("" for entries).
  books: Record<string, number>;
  hits: SearchHit[];
}

// A message of search_module's progress channel.
export interface SearchProgress {
  // "Indexing" (records indexed so far) or "Searching" (matches counted).
  stage: string;
  count: number;
}

// A page of the documents library that matches a search.
export interface LibraryHit {
  path: string;
  page: number;
  text: string;
}

// A study document: a title and rows of one to six cell texts.
export interface OutputDocument {
  title: string;
  rows: string[][];
}

// The documents library's options.
export interface LibraryOptions {
  folders: string[];
  files: string[];
  never_share: string[];
  kinds: string[];
  recognition: boolean;
  // Recognition language codes joined by "+".
  languages: string;
  // "low" or "normal".
  priority: string;
  paused: boolean;
}

// A built-in document as installed, with its file and whether it is hidden.
export interface BuiltInDocument {
  id: string;
  title: string;
  source: string;
  licence: string;
  notice: string;
  path: string;
  hidden: boolean;
  [other: string]: Json;
}

// One copy in the library's own folder.
export interface CopiedEntry {
  name: string;
  path: string;
  folder: boolean;
}

// One indexed document: "Ready", a reading failure or a discovery problem.
export interface LibraryDocument {
  path: string;
  status: string;
  pages: number;
}

// The answer of `list`.
export interface LibraryList {
  built_in: BuiltInDocument[];
  options: LibraryOptions;
  copies: CopiedEntry[];
  documents: LibraryDocument[];
  status: string;
}

// What `bring-in` copied: the copies made, files copied and files left out.
export interface BroughtIn {
  paths: string[];
  files: number;
  skipped: number;
}

export interface DocumentPage {
  number: number;
  text: string;
  // The text came from text recognition.
  machine_read: boolean;
}

// One proposed entry of a conversion into a module.
export interface Draft {
  page: number;
  reference: string;
  html: string;
  doubtful: boolean;
}

// The actions of library_action the interface sends: action -> {args,
// result}.
export interface LibraryActions {
  list: { args: None; result: LibraryList };
  // The recognition languages whose trained data is installed.
  languages: { args: None; result: string[] };
  configure: { args: { options: LibraryOptions; rebuild: boolean }; result: null };
  'bring-in': { args: { paths: string[] }; result: BroughtIn };
  'remove-copied': { args: { path: string }; result: null };
  'builtin-visible': { args: { id: string; visible: boolean }; result: null };
  pages: { args: { path: string }; result: DocumentPage[] };
  'page-references': { args: { path: string; page: number }; result: VerseRef[] };
  // A "data:image/png;base64," URL of the page.
  image: { args: { path: string; page: number }; result: string };
  draft: { args: { path: string }; result: Draft[] };
  // Answers the written module file's path.
  convert: { args: { path: string; kind: string; title: string; scheme: string; rows: Draft[] }; result: string };
  // The documents that cite a verse, numbered in `scheme`.
  mentions: { args: { reference: VerseRef; scheme: string }; result: Mentions };
  // The pages whose text matches a search, at most the query's limit.
  search: { args: { query: SearchQuery }; result: LibraryHit[] };
}

// What import_source answers: the written module, its title and warnings.
export interface Imported {
  path: string;
  title: string;
  warnings: string[];
}

export type LibraryActionName = keyof LibraryActions;

export type LibraryAction = {
  [A in LibraryActionName]: { action: A; args: LibraryActions[A]['args'] };
}[LibraryActionName];

// A release found by check_update.
export interface Release {
  version: string;
  date: string;
  notes: string;
  download_page: string;
  packages: Json;
  missing_for_this_system: boolean;
}

// What update_info answers: the installed version and the last release
// found in this run.
export interface UpdateInfo {
  current: string;
  automatic: boolean;
  kind: 'AppImage' | 'deb' | null;
  release: Release | null;
  newer: boolean;
}

// A message of install_update's progress channel.
export interface UpdateProgress {
  stage: 'Downloading' | 'Installing';
  received: number;
  total: number;
}

// Where the program keeps its things (preferences_info).
export interface PreferencesPaths {
  data: string;
  downloads: string;
  settings: string;
}

// settings_file's answer: the written file, the settings now in place, or
// null when a dialog was cancelled.
export type SettingsFileResult = { path: string } | { settings: Settings } | null;

// A book of the download catalogues.
export interface DownloadBook {
  id: string;
  name: string;
  language: string;
  direction: string;
  kind: string;
  source: string;
  licence: string;
  // Empty for a catalogue title whose free editions must be chosen first.
  url: string;
  size: number | null;
  size_note: string;
  notes: string;
  links_url: string | null;
  [other: string]: Json;
}

// The actions of book_download_action: action -> result.
export interface BookDownloadActions {
  list: DownloadBook[];
  editions: DownloadBook[];
  details: DownloadBook;
  install: { path: string; id: string; reference: VerseRef | null };
}

export type BookDownloadAction = keyof BookDownloadActions;

// The running book operation, or how the last one ended.
export interface DownloadProgress {
  busy: boolean;
  received: number;
  total: number | null;
  message: string;
}

type None = Record<string, never>;

// The study assistant's companies and a company's connection.
export type AssistantCompany = 'anthropic' | 'openai';
export interface AssistantConnection {
  acknowledged: boolean;
  enabled: boolean;
  mode: 'key' | 'subscription';
  model: string;
}

// One company's settings report (`settings`).
export interface AssistantReport {
  company: AssistantCompany;
  connection: AssistantConnection;
  program_present: boolean;
  sign_in: string;
  subscription: boolean;
  subscription_note: string;
}

// A numbered source of an answer: what it names (a document page, a note or
// a verse of a module) and the quoted text.
export interface AssistantSource {
  id: string;
  label: string;
  target:
    | { kind: 'document'; page: number; path: string }
    | { kind: 'note'; id: string }
    | { kind: 'verse'; key: string; reference: VerseRef };
  text: string;
}

// A README file of a shared folder that was not handed to the model.
export interface AssistantRefusal {
  folder: string;
  path: string;
  reason: string;
}

// The answer of `ask`: the text, the cited sources, the README paths sent
// and the README files refused.
export interface AssistantAnswer {
  readmes: string[];
  sources: AssistantSource[];
  text: string;
  warnings: AssistantRefusal[];
}

// The actions of assistant_action: action -> {args, result}. A status
// sentence or a note is an answer, not a failure.
export interface AssistantActions {
  log: { args: None; result: string };
  clear_log: { args: None; result: null };
  // "openai" first, then "anthropic".
  settings: { args: None; result: AssistantReport[] };
  save: { args: { connection: AssistantConnection; key?: string }; result: string };
  models: {
    args: { mode?: string; key?: string };
    result: { models: { id: string; name: string }[]; note: string };
  };
  sign_in: { args: None; result: string };
  sign_in_code: { args: { code: string }; result: string };
  sign_in_status: { args: None; result: string };
  ask: { args: { question: string }; result: AssistantAnswer };
}

export type AssistantActionName = keyof AssistantActions;

export type AssistantAction = {
  [A in AssistantActionName]: { action: A; company: AssistantCompany; args: AssistantActions[A]['args'] };
}[AssistantActionName];

// Command name -> {args, result}.
export interface Commands {
  load_settings: { args: None; result: Settings };
  save_settings: { args: { settings: Settings; base?: Settings | null }; result: null };
  screen_width: { args: None; result: number };
  startup_elapsed: { args: None; result: number };
  notes_closed: { args: None; result: null };
  notes_close_pending: { args: None; result: boolean };
  notes_action: { args: NotesAction; result: NotesActions[NotesActionName]['result'] };
  open_note_link: { args: { url: string }; result: null };
  open_pane: { args: { pane: string }; result: null };
  return_panes: { args: None; result: string[] };
  returned_panes: { args: None; result: string[] };
  publish_session: { args: { value: Json }; result: null };
  session_state: { args: None; result: Json };
  rescan_modules: { args: None; result: null };
  book_download_action: {
    args: { action: BookDownloadAction; id: string };
    result: BookDownloadActions[BookDownloadAction];
  };
  book_download_progress: { args: None; result: DownloadProgress };
  cancel_book_download: { args: None; result: null };
  module_catalog: { args: { known?: number }; result: Catalog | null };
  read_chapter: { args: { key: string; book: string; chapter: number }; result: Verse[] };
  map_reference: { args: { from: string; to: string; reference: VerseRef }; result: Mapped };
  parse_reference: { args: { text: string }; result: Passage };
  strong_entry: { args: { number: string }; result: string };
  // Spelling of the note editor: for each word, whether one of the program's
  // dictionaries knows it (every word is when none is installed); at most
  // 5,000 words a call.
  check_spelling: { args: { words: string[] }; result: boolean[] };
  // At most ten suggestions, best first.
  spelling_suggestions: { args: { word: string }; result: string[] };
  // Adds the word to the personal word list, for good.
  learn_spelling: { args: { word: string }; result: null };
  // Accepts the word for the rest of this run of the program.
  ignore_spelling: { args: { word: string }; result: null };
  // The languages checked, once the dictionaries are loaded.
  spelling_languages: { args: None; result: string[] };
  study_query: { args: StudyRequest; result: Json };
  study_batch: { args: { requests: StudyRequest[] }; result: StudyBatchEntry[] };
  library_action: { args: LibraryAction; result: LibraryActions[LibraryActionName]['result'] };
  import_source: { args: { path: string }; result: Imported };
  // The chosen paths; none when the user cancels.
  pick_paths: { args: { kind: 'folder' | 'files' }; result: string[] };
  set_builtin_visibility: { args: { id: string; visible: boolean }; result: null };
  search_module: {
    args: { key: string; query: SearchQuery; progress: Channel<SearchProgress> };
    result: SearchResults;
  };
  cancel_search: { args: None; result: null };
  // Answers the path of the written file.
  export_search: { args: { text: string; tabSeparated: boolean }; result: string };
  // Answers the saved file's path, or null when the save dialog was cancelled.
  save_output: { args: { document: OutputDocument; format: string; filename: string }; result: string | null };
  print_output: { args: None; result: null };
  update_info: { args: None; result: UpdateInfo };
  check_update: { args: { automatic: boolean }; result: Release | null };
  update_automatic: { args: { enabled: boolean }; result: null };
  install_update: { args: { progress: Channel<UpdateProgress> }; result: null };
  cancel_update: { args: None; result: null };
  restart_update: { args: None; result: null };
  update_download_page: { args: None; result: null };
  preferences_info: { args: None; result: PreferencesPaths };
  choose_preferences_folder: { args: None; result: string | null };
  set_downloads_folder: { args: { folder: string | null }; result: null };
  settings_file: { args: { action: 'export' | 'import' | 'reset' }; result: SettingsFileResult };
  assistant_action: { args: AssistantAction; result: AssistantActions[AssistantActionName]['result'] };
}

export type CommandName = keyof Commands;
export type Args<K extends CommandName> = Commands[K]['args'];
export type Result<K extends CommandName> = Commands[K]['result'];

// A command without arguments may be called without an argument object.
export type ArgsParameter<K extends CommandName> = None extends Args<K> ? [args?: Args<K>] : [args: Args<K>];

// Event name -> payload.
export interface Events {
  'notes-close': null;
  'notes-changed': null;
  'books-changed': { path: string } | null;
  'book-downloads-changed': null;
}

export type EventName = keyof Events;
