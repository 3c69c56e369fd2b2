// notes_action: the one IPC command through which the interface reads and
// changes the user's notes. Each action reads its own keys from the argument
// object, calls one operation of the store and turns the result into JSON.
//
// Thread safety and the caller's duties: notes_action is a plain blocking
// function. The caller (the shell's dispatcher) must
//   1. lock the notes mutex before calling it, for every action name, the
//      unknown ones included, and hold it until it returns;
//   2. run it on a worker of the blocking pool (a backup, restore or import
//      takes long, and the lock is held throughout);
//   3. release the lock, then, when the answer says so, send the event
//      "notes-changed" (payload null) to every window, ignoring a failure to
//      send it;
//   4. return the answer's value, or the error's text.
// The module library and the settings store are never locked from here: the
// notes mutex is the program's innermost lock.
#pragma once

#include <string_view>

#include "error/error.h"
#include "json/json.h"
#include "notes/notes.h"

namespace notes {

// The event every window gets after a save, an import or a restore.
inline constexpr std::string_view notes_changed_event = "notes-changed";

struct ActionAnswer {
  Json value;                  // the action's result
  bool notes_changed = false;  // "notes-changed" must be sent to every window
};

// Runs `action` (compared byte for byte) with its arguments `args`; a key
// `args` lacks, or any key when it is not an object, reads as absent.
//   get       {id}                   -> the note
//   list      {}                     -> every note's summary, by id, deleted included
//   save      {item}                 -> the stored note          (notes changed)
//   matching  {passage, scheme, kind} -> the full notes of that kind at that
//                                       verse as `scheme` numbers it, by id
//   mapped    {scheme}               -> [{id, kind, label, color, passage}], one per
//                                       verse each live note's passage maps to
//   daily     {}                     -> null: today's backup, old daily copies removed
//   backup    {}                     -> the new manual backup's path
//   backups   {}                     -> the backups' paths, newest first
//   backup-location {}               -> the backup folder's path
//   backup-folder {folder}           -> null: the backup folder set
//   preview   {path}                 -> the notes of the listed backup
//   restore   {path}                 -> the before-restore backup's path (notes changed)
//   import    {path}                 -> the number of topic notes written (notes changed)
// Text arguments (id, scheme, kind, folder, path) read as "" unless they are JSON
// strings; `item` and `passage` must read as a note and a verse, else the JSON reader's
// message. Another action name fails with "Unknown notes action". A store
// that could not be opened (Notes::unavailable) answers every action, before
// anything else, with its sentence. A failure carries only
// the outermost sentence of the error that caused it, and never asks for the event.
// Requires: the caller holds the notes mutex (see above).
[[nodiscard]] Result<ActionAnswer> notes_action(Notes& notes, std::string_view action,
                                                const Json& args);

}  // namespace notes
