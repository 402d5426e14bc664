#include "app/cli_args.h"

#include <algorithm>
#include <charconv>

namespace mercaro::app {

namespace {

bool Contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

TCliArgs::TCliArgs(std::span<const std::string> args, const TCliSyntax& syntax) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        const bool looksLikeOption = arg.size() > 1 && arg[0] == '-';
        if (optionsEnded || !looksLikeOption) {
            if (positionals_.size() == syntax.MaxPositionals) {
                throw ECliError("unexpected argument '" + arg + "'");
            }
            positionals_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            help_ = true;
            continue;
        }
        if (!arg.starts_with("--")) {
            // A single-letter spelling stands for its long name.
            const auto alias =
                std::find_if(syntax.ShortNames.begin(), syntax.ShortNames.end(),
                             [&](const auto& names) { return arg == "-" + names.first; });
            if (alias == syntax.ShortNames.end()) {
                throw ECliError("unknown option '" + arg + "'");
            }
            arg = "--" + alias->second;
        }

        const size_t equals = arg.find('=');
        const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
        if (Contains(syntax.Flags, name)) {
            if (equals != std::string::npos) {
                throw ECliError("option '--" + name + "' takes no value");
            }
            if (!Contains(flags_, name)) {
                flags_.push_back(name);
            }
            continue;
        }
        if (!Contains(syntax.Options, name)) {
            throw ECliError("unknown option '--" + name + "'");
        }
        if (values_.contains(name)) {
            throw ECliError("option '--" + name + "' given twice");
        }
        if (equals != std::string::npos) {
            values_.emplace(name, arg.substr(equals + 1));
        } else if (i + 1 < args.size()) {
            // Taken as it stands, so a negative number or a text starting with "-" works.
            values_.emplace(name, args[++i]);
        } else {
            throw ECliError("option '--" + name + "' needs a value");
        }
    }
}

bool TCliArgs::Flag(std::string_view name) const {
    return Contains(flags_, name);
}

std::optional<std::string> TCliArgs::Value(std::string_view name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::string TCliArgs::Required(std::string_view name) const {
    auto value = Value(name);
    if (!value) {
        throw ECliError("option '--" + std::string(name) + "' is required");
    }
    return std::move(*value);
}

int32_t TCliArgs::Int(std::string_view name, int32_t fallback) const {
    const auto value = Value(name);
    if (!value) {
        return fallback;
    }
    int32_t number = 0;
    const char* first = value->data();
    const char* last = first + value->size();
    const auto [end, ec] = std::from_chars(first, last, number);
    if (ec == std::errc::result_out_of_range) {
        throw ECliError("option '--" + std::string(name) + "': '" + *value + "' is out of range");
    }
    if (ec != std::errc() || end != last || value->empty()) {
        throw ECliError("option '--" + std::string(name) + "': '" + *value +
                        "' is not a whole number");
    }
    return number;
}

int32_t TCliArgs::Int(std::string_view name, int32_t fallback, int32_t low, int32_t high) const {
    const int32_t number = Int(name, fallback);
    if (number < low || number > high) {
        throw ECliError("option '--" + std::string(name) + "' must be a number from " +
                        std::to_string(low) + " to " + std::to_string(high));
    }
    return number;
}

}  // namespace mercaro::app
