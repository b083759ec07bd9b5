/*
 * Builds a zenity command line from the fields, runs it, and maps the printed lines back to
 * indices into the same fields. Line i of the output answers field i, so both steps need the
 * fields in the same order. Texts are matched in the form forms_safe_text gave them, since that is
 * what the program prints.
 */
#include "platform/forms_dialog.h"

#include "platform/child_process.h"

namespace vel {

std::string forms_safe_text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '|') out += '/';
        else if (c == '\n' || c == '\r' || c == '\t') out += ' ';
        else out += c;
    }
    return out;
}

std::vector<std::string> forms_dialog_arguments(const std::string& title, const std::string& text,
                                                const std::vector<FormsField>& fields) {
    std::vector<std::string> args{"zenity", "--forms", "--title=" + forms_safe_text(title),
                                  "--text=" + forms_safe_text(text), "--separator=\n"};
    for (const FormsField& f : fields) {
        args.push_back("--add-combo=" + forms_safe_text(f.label));
        std::string values;
        // The bars left are those between entries: "A|B" and "C" give "A/B|C".
        for (size_t i = 0; i < f.choices.size(); ++i) {
            if (i) values += '|';
            values += forms_safe_text(f.choices[i]);
        }
        args.push_back("--combo-values=" + values);
    }
    return args;
}

FormsAnswer forms_answer(const std::vector<FormsField>& fields, int exit_code, const std::string& output) {
    if (exit_code == 1) return FormsCancelled{};
    if (exit_code != 0) return FormsUnavailable{};
    std::string text = output;
    // Only the final line break goes, so an empty last answer keeps its line: "A\n\n" becomes
    // "A\n", which splits into "A" and "".
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    FormsChosen answer;
    answer.chosen.resize(fields.size());
    // A field without a line, or with a line that equals none of its choices, stays absent. Of
    // equal choices the first is taken.
    for (size_t i = 0; i < fields.size() && i < lines.size(); ++i) {
        for (size_t k = 0; k < fields[i].choices.size(); ++k) {
            if (forms_safe_text(fields[i].choices[k]) == lines[i]) {
                answer.chosen[i] = k;
                break;
            }
        }
    }
    return answer;
}

FormsAnswer ask_forms(const std::string& title, const std::string& text, const std::vector<FormsField>& fields) {
    ChildOutput result = run_dialog(forms_dialog_arguments(title, text, fields));
    if (!result.started) return FormsUnavailable{};
    return forms_answer(fields, result.exit_status, result.out);
}

}  // namespace vel
