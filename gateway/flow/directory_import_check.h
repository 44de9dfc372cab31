// The check of a directory import file that the switch delivers with an
// IMPORT.TXT trigger. The switch is the gateway's peer in a directory
// exchange: it sends the addresses of its users, which the site keeps as
// custom recipients. So the import may do only that: create, modify and
// delete objects of class Remote-Address in the site's recipients
// container, named by their common name, taking "=file" values only from
// files in the gateway directory. Every other row is refused, and only the
// accepted rows are handed to the directory's batch import.
//
// The file is read as the service's import reads it: fields separated by
// ",", quoted with '"' (a doubled quote stands for one, a quoted field may
// hold separators and line ends), several values of one field separated by
// "%", the first record naming the columns.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::flow {

struct ImportCheck {
  std::string accepted;  // the import file of the accepted rows, header first
  size_t rows = 0;       // object rows in the file
  size_t acceptedRows = 0;
  std::string firstRefusal;  // why the first refused row (or the file) was refused
};

// The class of an existing object below the container with that common
// name, or empty when there is none.
using ExistingClass = std::function<std::string(const std::string& commonName)>;

// Checks text; gatewayDirectory (ending in "\") is where "=file" values are
// taken from: a value "=NAME" with NAME one plain file name is written as
// "=<gateway directory>NAME", any other "=" value refuses its row.
ImportCheck CheckDirectoryImport(std::string_view text, const std::string& gatewayDirectory,
                                 const ExistingClass& existingClass);

// Fields and records of a delimited file as the check reads them.
std::vector<std::vector<std::string>> ReadDelimitedRecords(std::string_view text, char separator, char quote);

}  // namespace zel::flow
