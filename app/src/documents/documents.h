// The documents library's shared state: the program's data folder and the
// one-line status text of the document scan. documents::start (start.h)
// makes it with the data folder and an empty status, which only the scan
// thread writes; the save_settings and preferences_info commands read the
// data folder from it.
//
// Thread safety: data_folder never changes; the status text is behind its
// own lock.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "locking/locked.h"

namespace documents {

struct Documents {
  Documents(std::filesystem::path data_folder,
            std::shared_ptr<locking::Locked<std::string>> status)
      : data_folder(std::move(data_folder)), status(std::move(status)) {}

  const std::filesystem::path data_folder;
  const std::shared_ptr<locking::Locked<std::string>> status;  // shared with the scan
};

}  // namespace documents
