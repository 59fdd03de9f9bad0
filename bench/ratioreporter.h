#pragma once

// How every benchmark program says what it measured. Each comparison is printed on one line:
//
//     NAME: A / B = R (goal G: met|not met)
//
// A is what is measured, B what it is measured against (both with their unit), R = A / B and G
// the largest R the goal allows. A difference and a single figure print in the same shape, their
// goal in A's unit:
//
//     NAME: A - B = D (goal G: met|not met)
//     NAME: A (goal G: met|not met)
//
// Every goal is an upper bound ("at most"); a goal of the form "at least 10 fewer" is written
// as a difference whose goal is -10.
//
// Programs on Google Benchmark hand their comparisons to runWithRatios():
//
//     return runWithRatios(argc, argv,
//         { { "session round trip", "strictRoundTrip", "plainJsonRoundTrip", 1.5 } });
//
// It runs every benchmark in repetitions (9 unless --benchmark_repetitions says otherwise),
// interleaved at random so that both sides of a comparison see the same load on the machine,
// and compares the medians of the repetitions. A benchmark is named as registered, with its
// arguments ("streamParser/10000"), without the suffixes Google Benchmark adds
// ("/manual_time", "/repeats:9"). A comparison whose benchmarks did not run (filtered out) prints
// nothing.
//
// Programs that measure by other means print their figures with printRatio(), printDifference()
// and printFigure().

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A measured value and its unit as printed ("ms", "s", "%", "" for none).
struct Figure
{
    double value = 0;
    std::string unit;
};

namespace RatioPrinting {

// Three significant digits without an exponent: 0.0123, 1.23, 12.3, 123, 12345.
inline std::string number(double value)
{
    const double magnitude = std::fabs(value);
    const int decimals = magnitude >= 100 ? 0
        : magnitude >= 10                 ? 1
        : magnitude >= 1                  ? 2
        : magnitude >= 0.1                ? 3
        : magnitude >= 0.01               ? 4
                                          : 5;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

inline std::string text(const Figure &figure)
{
    return figure.unit.empty() ? number(figure.value) : number(figure.value) + ' ' + figure.unit;
}

inline const char *verdict(double value, double goal)
{
    return value <= goal ? "met" : "not met";
}

} // namespace RatioPrinting

// NAME: A / B = R (goal G: met|not met), R and G as "1.23x".
inline void printRatio(const std::string &name, const Figure &a, const Figure &b, double goal)
{
    const double r = b.value != 0 ? a.value / b.value : INFINITY;
    std::printf("%s: %s / %s = %.2fx (goal %.2fx: %s)\n", name.c_str(),
        RatioPrinting::text(a).c_str(), RatioPrinting::text(b).c_str(), r, goal,
        RatioPrinting::verdict(r, goal));
    std::fflush(stdout);
}

// NAME: A - B = D (goal G: met|not met), D and G in A's unit.
inline void printDifference(const std::string &name, const Figure &a, const Figure &b, double goal)
{
    const Figure d { a.value - b.value, a.unit };
    std::printf("%s: %s - %s = %s (goal %s: %s)\n", name.c_str(), RatioPrinting::text(a).c_str(),
        RatioPrinting::text(b).c_str(), RatioPrinting::text(d).c_str(),
        RatioPrinting::text({ goal, a.unit }).c_str(), RatioPrinting::verdict(d.value, goal));
    std::fflush(stdout);
}

// NAME: A (goal G: met|not met), G in A's unit.
inline void printFigure(const std::string &name, const Figure &a, double goal)
{
    std::printf("%s: %s (goal %s: %s)\n", name.c_str(), RatioPrinting::text(a).c_str(),
        RatioPrinting::text({ goal, a.unit }).c_str(), RatioPrinting::verdict(a.value, goal));
    std::fflush(stdout);
}

// One line of runWithRatios()'s report, on the medians of two benchmarks (of one, for a figure).
struct Comparison
{
    enum class Kind { ratio, difference, figure };

    std::string name; // what the line calls the comparison
    std::string a; // the benchmark measured
    std::string b; // the one it is measured against; none for a figure
    double goal = 0; // the most the ratio (or the difference or figure, in A's unit) may be
    Kind kind = Kind::ratio;
};

// A console reporter that keeps the real time (the manual time where a benchmark sets it) of
// every repetition and prints the comparisons on their medians once all benchmarks have run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    explicit RatioReporter(std::vector<Comparison> comparisons)
        : m_comparisons(std::move(comparisons))
    { }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const std::string name = shortName(run);
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                m_units[name] = run.time_unit;
                m_seconds[name].push_back(
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                // Seen alone when only aggregates are reported.
                m_units[name] = run.time_unit;
                m_reportedMedians[name]
                    = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::fflush(stdout);
        for (const Comparison &c : m_comparisons) {
            const bool figure = c.kind == Comparison::Kind::figure;
            const std::optional<double> a = median(c.a);
            const std::optional<double> b = figure ? a : median(c.b);
            if (!a || !b)
                continue;
            // Both in A's unit.
            const benchmark::TimeUnit unit = m_units[c.a];
            const double scale = benchmark::GetTimeUnitMultiplier(unit);
            const Figure fa { *a * scale, benchmark::GetTimeUnitString(unit) };
            const Figure fb { *b * scale, benchmark::GetTimeUnitString(unit) };
            switch (c.kind) {
            case Comparison::Kind::ratio:
                printRatio(c.name, fa, fb, c.goal);
                break;
            case Comparison::Kind::difference:
                printDifference(c.name, fa, fb, c.goal);
                break;
            case Comparison::Kind::figure:
                printFigure(c.name, fa, c.goal);
                break;
            }
        }
    }

    // The median of a benchmark's repetitions in seconds, if it ran.
    std::optional<double> median(const std::string &name) const
    {
        if (const auto it = m_seconds.find(name); it != m_seconds.end() && !it->second.empty()) {
            std::vector<double> values = it->second;
            std::sort(values.begin(), values.end());
            const size_t n = values.size();
            return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        }
        if (const auto it = m_reportedMedians.find(name); it != m_reportedMedians.end())
            return it->second;
        return std::nullopt;
    }

private:
    static std::string shortName(const Run &run)
    {
        const benchmark::BenchmarkName &n = run.run_name;
        return n.args.empty() ? n.function_name : n.function_name + '/' + n.args;
    }

    std::vector<Comparison> m_comparisons;
    std::map<std::string, std::vector<double>> m_seconds;
    std::map<std::string, double> m_reportedMedians;
    std::map<std::string, benchmark::TimeUnit> m_units;
};

// Runs the registered benchmarks as described at the top of this file and prints the
// comparisons; the command line's own --benchmark_* flags come after the defaults and win.
inline int runWithRatios(int argc, char **argv, std::vector<Comparison> comparisons)
{
    std::vector<char *> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char repetitions[] = "--benchmark_repetitions=9";
    args.insert(args.begin() + std::min<ptrdiff_t>(1, argc), { interleave, repetitions });
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    RatioReporter reporter(std::move(comparisons));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
