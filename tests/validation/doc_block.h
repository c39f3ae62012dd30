// doc_block.h: how a validation test puts its figures into
// docs/validation.md. Each test renders its tables as Markdown and checks
// that the document holds exactly that text between its two markers
//   <!-- BEGIN GENERATED name -->
//   <!-- END GENERATED name -->
// so the document cannot go stale. With TAVRO_VALIDATION_UPDATE=1 in the
// environment the test rewrites the block instead (tools/update-validation-doc.sh).
#ifndef TAVRO_VALIDATION_DOC_BLOCK_H
#define TAVRO_VALIDATION_DOC_BLOCK_H

#include <string>
#include <vector>

// A Markdown table, built row by row from already formatted cells.
class MarkdownTable {
public:
    explicit MarkdownTable(std::vector<std::string> header);
    void row(std::vector<std::string> cells);
    std::string text() const;  // header, rule and rows, each line ending in '\n'

private:
    std::vector<std::string> header_;
    std::vector<std::vector<std::string>> rows_;
};

// v with this many decimals ("-0.0" printed as "0.0").
std::string fixed(double v, int decimals);
// v with this many significant digits, in plain or exponent notation (%g).
std::string sig(double v, int digits);
// v with this many significant digits in exponent notation, as 1.23e-4.
std::string sci(double v, int digits);

// Check that the document's block `name` holds exactly text (one GoogleTest
// failure naming the block and showing the fresh text if not), or rewrite
// the block when TAVRO_VALIDATION_UPDATE=1. The text is printed either way.
void expect_doc_block(const std::string &name, const std::string &text);
// The same for another document of the source tree (a path).
void expect_doc_block_in(const std::string &doc_path, const std::string &name, const std::string &text);

#endif
