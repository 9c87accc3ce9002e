// The plan of a batch's targets, shared by the walk of its folders: each source found gets
// its item and the target it is to have, and two sources that would write one target are
// told apart here. Not part of the batch's interface (batch_convert.h).
#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>

#include "pelltool/batch_convert.h"

namespace pell {

class BatchTargets {
 public:
  explicit BatchTargets(const BatchOptions& options);

  // The output folder named by the user; null when pictures go beside their sources.
  const std::shared_ptr<BatchFolder>& output() const { return output_; }
  const BatchOptions& options() const { return options_; }

  // An item that failed before it had a target: a source that cannot be read, say.
  void fail(const std::shared_ptr<BatchFolder>& folder, const std::string& name, std::string reason);

  // The item of a source file in `folder`, once per name in a folder. `mirrored` is the output folder
  // at the source's relative path; `folderIdentity` is the folder's when the caller knows
  // it, zero otherwise.
  void addFile(const std::shared_ptr<BatchFolder>& folder, const std::string& name,
               const EntryIdentity& identity, const std::shared_ptr<BatchFolder>& mirrored,
               EntryIdentity folderIdentity = {});

  BatchPlan finish() { return std::move(plan_); }

 private:
  std::shared_ptr<BatchFolder> targetFolderFor(const std::shared_ptr<BatchFolder>& folder,
                                               const std::shared_ptr<BatchFolder>& mirrored,
                                               const EntryIdentity& folderIdentity, std::string* key);

  const BatchOptions& options_;
  std::shared_ptr<BatchFolder> output_;
  BatchPlan plan_;
  std::map<std::string, std::size_t> targetsTaken_;  // target key -> the item that has it
  std::set<std::string> sourcePaths_;  // the sources taken, by folder identity and name
};

}  // namespace pell
