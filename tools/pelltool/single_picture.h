// One picture that comes from standard input or goes to standard output (`pelltool convert -
// -o DIR`, `pelltool convert FILE -o -`): the batch's road for one picture, with a descriptor
// at either end instead of a folder.
#pragma once
#include <unistd.h>

#include <string>
#include <vector>

#include "pelltool/batch_convert.h"

namespace pell {

struct SinglePictureRun {
  std::vector<std::string> sources;  // the one file named, unless the picture comes from `input`
  BatchOptions options;              // options.stop stops it; the picture is then not written
  bool fromInput = false;            // read the source from `input`
  bool toOutput = false;             // write the picture to `output`, else into options.outputFolder
  std::string outputFile;            // or, when named, as this file (-o FILE)
  int input = STDIN_FILENO;
  int output = STDOUT_FILENO;
};

// Converts the one picture and settles `item` (whose source names the picture for the
// user): kConverted, kFailed or kSkipped with the reason, or left kPending when stopped.
void convertSinglePicture(const SinglePictureRun& run, BatchItem& item);

}  // namespace pell
