#include "problem/Report.h"
#include "messages/Messages.h"

#include <cmath>
#include <cstdio>

#include "eclipse/ShadowModels.h"
#include "orbit/Constants.h"
#include "output/OutputFile.h"

const char* constraintName(int constraintType) {
    switch (constraintType) {
        case C_ENERGY: return "C_ENERGY";
        case C_ORBIT: return "C_ORBIT";
        case C_SMA_ECC_INC: return "C_SMA_ECC_INC";
        case C_SMA_ECC_INC_AOP: return "C_SMA_ECC_INC_AOP";
        case C_SMA_ECC_INC_RAAN: return "C_SMA_ECC_INC_RAAN";
        default: return "N/A";
    }
}

namespace {

// The report's lines, in order.
void printReport(std::FILE* fp, const LtProblemDefinition& definition, const Units& units,
                 const LtProblemSolution& solution) {
    const Array7& x = solution.solution;
    const double longitude = units.LongitudeFromTheta(x[6]);  // rad
    std::fprintf(fp, "<solution>\n");
    std::fprintf(fp, "   <objective>MIN_TIME</objective>\n");
    std::fprintf(fp, "   <constraint>%s</constraint>\n", constraintName(definition.constraintType));
    std::fprintf(fp, "   <longitude unit=rad>%f</longitude>\n", longitude);
    std::fprintf(fp, "   <revs>%.1f</revs>\n", longitude / qv::TWO_PI);
    std::fprintf(fp, "   <tof unit=day>%.3f</tof>\n", solution.duration);
    std::fprintf(fp, "   <dm unit=kg>%.3f</dm>\n", solution.dmcost);
    std::fprintf(fp, "   <dv unit=m/s>%.3f</dv>\n", solution.dvcost);
    // With a shadow: its model and date, how the time of flight splits, and
    // how it moves with the launch date.  Without, the report is as always.
    const EclipseSettings& e = definition.eclipses;
    const bool eclipses = e.model != ECLIPSE_NONE;
    const bool sensitivity = eclipses && std::isfinite(solution.launchSensitivity);
    if (eclipses) {
        std::fprintf(fp, "   <eclipses>%s</eclipses>\n", qv::eclipseModelName(e.model));
        std::fprintf(fp, "   <departure unit=UTC>%s</departure>\n",
                     qv::formatUtcDate(e.departure).c_str());
        std::fprintf(fp, "   <thrust_time unit=day>%.3f</thrust_time>\n", solution.thrustDuration);
        std::fprintf(fp, "   <coast_time unit=day>%.3f</coast_time>\n", solution.coastDuration);
        if (sensitivity)
            std::fprintf(fp, "   <launch_sensitivity unit=day/day>%.6f</launch_sensitivity>\n",
                         solution.launchSensitivity);
    }
    std::fprintf(fp, "   <unknown>\n");
    for (int k = 0; k < 6; ++k) std::fprintf(fp, "      <lambda_%d>%.8f</lambda_%d>\n", k + 1, x[k], k + 1);
    std::fprintf(fp, "      <theta>%.8f</theta>\n", x[6]);
    if (sensitivity) std::fprintf(fp, "      <lambda_time>%.8f</lambda_time>\n", solution.timeCostate);
    std::fprintf(fp, "   </unknown>\n");
    std::fprintf(fp, "   <final_state>\n");
    std::fprintf(fp, "      <sma>%.3f</sma>\n", solution.finalState[0]);
    std::fprintf(fp, "      <ex>%.8f</ex>\n", solution.finalState[1]);
    std::fprintf(fp, "      <ey>%.8f</ey>\n", solution.finalState[2]);
    std::fprintf(fp, "      <hx>%.8f</hx>\n", solution.finalState[3]);
    std::fprintf(fp, "      <hy>%.8f</hy>\n", solution.finalState[4]);
    std::fprintf(fp, "   </final_state>\n");
    std::fprintf(fp, "   <scale1>%g</scale1>\n", units.thrustTimeFactor);
    std::fprintf(fp, "   <scale2>%g</scale2>\n", units.thrustScale);
    std::fprintf(fp, "</solution>\n");
}

}  // namespace

bool writeReport(const OutputSettings& output, const LtProblemDefinition& definition,
                 const Units& units, const LtProblemSolution& solution, OutputFileStatus* status) {
    if (status) {
        *status = OutputFileStatus();
        status->path = output.reportFilename;
    }
    // Written beside the target and moved over it when complete: a report
    // that fails leaves an existing one as it was.
    OutputFile file;
    bool written = file.open(output.reportFilename);
    if (written) {
        printReport(file.stream(), definition, units, solution);
        // The stream's error flag keeps any failed write above; the flush
        // and the close report the last buffer (a full disk shows only there).
        written = file.commit();
    }
    if (!written) qv::print("   Failed writing report to file!\n");
    if (status) {
        status->written = written;
        status->error = file.error();
    }
    return written;
}
