// The table's output: Markdown rows on stdout, JSON lines on request.
#include "BenchRows.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvane_bench {

namespace {

// A ratio is shown only where the baseline is above zero (idle ticks usually are not).
bool HasRatio(double module, double baseline) { return baseline > 0 && module >= 0; }

// Ticks are whole counts and print without decimals. Other units keep two decimals below 100 and
// one from there on: 12.345 µs prints with two, 250 µs as "250.0 µs".
std::string Figure(double value, const std::string& unit) {
    char text[64];
    if (unit == "ticks") {
        std::snprintf(text, sizeof text, "%.0f %s", value, unit.c_str());
    } else {
        std::snprintf(text, sizeof text, value < 100 ? "%.2f %s" : "%.1f %s", value, unit.c_str());
    }
    return text;
}

// Shows three decimals, one more than the limits in TargetText, so 10.3 over a baseline of 10
// reads "1.030" against "≤ 1.03". Without a usable baseline the cell is a dash and nothing is
// divided.
std::string Ratio(double module, double baseline) {
    if (!HasRatio(module, baseline)) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", module / baseline);
    return text;
}

// The absolute limit is tested first, as in Met, so the limit shown is the one the verdict rests
// on. It is unset at -1, which leaves 0 usable as a real limit; the ratio targets are unset at 0.
std::string TargetText(const Row& row) {
    char text[64];
    if (row.targetAbsolute >= 0) {
        std::snprintf(text, sizeof text, "≤ %.0f %s", row.targetAbsolute, row.unit.c_str());
    } else if (row.targetP99 > 0) {
        std::snprintf(text, sizeof text, "≤ %.2f / ≤ %.2f", row.targetMedian, row.targetP99);
    } else if (row.targetMedian > 0) {
        std::snprintf(text, sizeof text, "≤ %.2f", row.targetMedian);
    } else {
        return "-";
    }
    return text;
}

// "yes", "no", or "" where the row has no target.
std::string Met(const Row& row) {
    // An absolute limit is held against the module's median alone; neither its p99 nor the
    // baseline has a say.
    if (row.targetAbsolute >= 0) {
        return row.module.median <= row.targetAbsolute ? "yes" : "no";
    }
    if (row.targetMedian <= 0 || !HasRatio(row.module.median, row.baseline.median)) {
        return "";
    }
    // The unrounded ratio is compared: 10.304 over 10 is 1.0304, which misses a target of 1.03
    // although the table shows 1.030.
    bool met = row.module.median / row.baseline.median <= row.targetMedian;
    if (row.targetP99 > 0) {
        // Once the median has a verdict, a p99 pair without a usable ratio counts as a miss, not
        // as "no target". HasRatio stands first so that the division is reached only with a
        // baseline above zero.
        met = met && HasRatio(row.module.p99, row.baseline.p99) &&
              row.module.p99 / row.baseline.p99 <= row.targetP99;
    }
    return met ? "yes" : "no";
}

// Our texts hold no quote, backslash or control character; escaping them keeps that true.
std::string Json(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        // The cast matters where char is signed: the UTF-8 bytes of "µs", "×" and "≤" would be
        // negative there, pass for control characters and turn into spaces.
        out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    return out + "\"";
}

// Gives the bare numbers with four decimals whatever the unit, which JsonLine puts in a field of
// its own.
std::string JsonSummary(const Summary& summary) {
    char text[128];
    std::snprintf(text, sizeof text, "{\"median\":%.4f,\"p99\":%.4f,\"samples\":%zu}",
                  summary.median, summary.p99, summary.count);
    return text;
}

std::string JsonArray(const std::vector<double>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        char text[32];
        // The comma goes before every value but the first, so a row without rounds gives "[]".
        std::snprintf(text, sizeof text, "%s%.3f", i == 0 ? "" : ",", values[i]);
        out += text;
    }
    return out + "]";
}

// The caller divides before it knows whether the ratio makes sense, so value may be infinite or
// NaN when the baseline is 0. JSON has no such numbers; present, taken from HasRatio, turns them
// into null.
std::string JsonNumber(double value, bool present) {
    if (!present) {
        return "null";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// Met is worked out once, and its three answers become true, false and null, so a reader can tell
// a missed target from a missing one. The ratios are divided anew here and not taken from the
// table's rounded text.
std::string JsonLine(const Row& row) {
    const std::string met = Met(row);
    return "{\"benchmark\":" + Json(row.benchmark) + ",\"variant\":" + Json(row.variant) +
           ",\"placement\":" + Json(row.placement) + ",\"unit\":" + Json(row.unit) +
           ",\"module\":" + JsonSummary(row.module) + ",\"baseline\":" + JsonSummary(row.baseline) +
           ",\"ratio\":{\"median\":" +
           JsonNumber(row.module.median / row.baseline.median,
                      HasRatio(row.module.median, row.baseline.median)) +
           ",\"p99\":" +
           JsonNumber(row.module.p99 / row.baseline.p99,
                      HasRatio(row.module.p99, row.baseline.p99)) +
           "},\"target\":" + Json(TargetText(row)) + ",\"met\":" +
           (met.empty()    ? "null"
            : met == "yes" ? "true"
                           : "false") +
           ",\"samples\":" + Json(row.samplesNote) +
           ",\"round_medians\":{\"module\":" + JsonArray(row.moduleRounds) +
           ",\"baseline\":" + JsonArray(row.baselineRounds) + "}}";
}

}  // namespace

// The twelve columns here must stay in step with the format string in EmitRow, in number and
// order.
void PrintHeader() {
    std::printf(
        "| benchmark | variant | placement | module median | module p99 | baseline median "
        "| baseline p99 | ratio median | ratio p99 | target | met | samples |\n");
    std::printf("|---|---|---|---:|---:|---:|---:|---:|---:|---|---|---|\n");
}

void EmitRow(const Row& row) {
    // The temporary strings behind these c_str() calls live until the printf statement ends, so
    // the pointers are good for the whole call.
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                row.benchmark.c_str(), row.variant.c_str(), row.placement.c_str(),
                Figure(row.module.median, row.unit).c_str(),
                Figure(row.module.p99, row.unit).c_str(),
                Figure(row.baseline.median, row.unit).c_str(),
                Figure(row.baseline.p99, row.unit).c_str(),
                Ratio(row.module.median, row.baseline.median).c_str(),
                Ratio(row.module.p99, row.baseline.p99).c_str(), TargetText(row).c_str(),
                Met(row).c_str(), row.samplesNote.c_str());
    // Stdout is fully buffered when it goes to a pipe or file; flushing shows each row as soon as
    // it is measured and keeps it if a later benchmark dies.
    std::fflush(stdout);
    const char* path = std::getenv("ORVANE_BENCH_JSON");
    if (path == nullptr || *path == '\0') {
        return;
    }
    // Append mode lets several rows and programs share one file. A failure to open it is only
    // reported, since the table row is already out.
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", JsonLine(row).c_str());
        std::fclose(file);
    } else {
        std::fprintf(stderr, "cannot append to %s\n", path);
    }
}

}  // namespace orvane_bench
