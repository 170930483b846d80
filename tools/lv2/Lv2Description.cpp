// Mends two faults in the LV2 description the framework writes for the
// bundle, run on dsp.ttl right after the framework's generator:
// - it writes every enumeration's scale points at normalised values (0..1)
//   while the parameter's range is its plain range (a tempo division is
//   0..30), so a host offering the labels as a menu reaches only the first
//   few; each labelled value is put back on the range, point k of N at
//   minimum + k x (maximum - minimum) / (N - 1), as the framework meant;
// - it writes the maintainer's e-mail without "mailto:", which hosts then
//   read as a relative file path.
// Running it again on a mended file changes nothing.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
bool readNumberAfter (const std::string& text, const std::string& key, double& value)
{
    const auto at = text.find (key);
    if (at == std::string::npos)
        return false;
    const char* start = text.c_str() + at + key.size();
    char* end = nullptr;
    value = std::strtod (start, &end);
    return end != start;
}

std::string formatValue (double v)
{
    if (v == std::floor (v) && std::fabs (v) < 1.0e9)
        return std::to_string (static_cast<long long> (v));
    char text[64];
    std::snprintf (text, sizeof text, "%.9g", v);
    return text;
}

// Rewrites the scale point values of one parameter statement.
bool mendScalePoints (std::string& statement)
{
    static const std::string valueKey = "rdf:value ";
    double minimum = 0.0, maximum = 0.0;
    if (! readNumberAfter (statement, "lv2:minimum ", minimum) || ! readNumberAfter (statement, "lv2:maximum ", maximum))
        return false;

    std::vector<size_t> values;
    for (auto at = statement.find (valueKey); at != std::string::npos; at = statement.find (valueKey, at + 1))
        values.push_back (at + valueKey.size());
    if (values.size() < 2)
        return true;

    const double last = static_cast<double> (values.size() - 1);
    // Back to front, so the earlier offsets stay valid.
    for (size_t i = values.size(); i-- > 0;)
    {
        const size_t begin = values[i];
        const size_t end = statement.find_first_of (" ;\n\t", begin);
        const double value = minimum + static_cast<double> (i) * (maximum - minimum) / last;
        statement.replace (begin, end - begin, formatValue (value));
    }
    return true;
}

void mendEmail (std::string& text)
{
    static const std::string key = "foaf:mbox <";
    for (auto at = text.find (key); at != std::string::npos; at = text.find (key, at + 1))
    {
        const size_t address = at + key.size();
        if (text.compare (address, 7, "mailto:") != 0)
            text.insert (address, "mailto:");
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " BUNDLE/dsp.ttl\n";
        return 2;
    }

    std::ifstream in (argv[1], std::ios::binary);
    if (! in)
    {
        std::cerr << argv[1] << ": cannot be read\n";
        return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    in.close();

    // Statements end with " ." at the end of a line; only parameters carry
    // scale points.
    std::string out;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find (" .\n", start);
        end = end == std::string::npos ? text.size() : end + 3;
        std::string statement = text.substr (start, end - start);
        if (statement.find ("lv2:scalePoint") != std::string::npos && ! mendScalePoints (statement))
        {
            std::cerr << argv[1] << ": an enumeration without a range\n";
            return 1;
        }
        out += statement;
        start = end;
    }
    mendEmail (out);

    std::ofstream file (argv[1], std::ios::binary | std::ios::trunc);
    file << out;
    if (! file.flush())
    {
        std::cerr << argv[1] << ": cannot be written\n";
        return 1;
    }
    return 0;
}
