// log.h: the header line of an engineering flight's CSV log (tavro-batch
// fly of a model = "engineering" design): every column with its unit. Here
// so that the log's writer and the readers that refuse it share one text.
#ifndef TAVRO_FLIGHT_ENGINEERING_LOG_H
#define TAVRO_FLIGHT_ENGINEERING_LOG_H

namespace tavro::engineering {

constexpr const char *LOG_HEADER =
    "time (s),mass (kg),latitude (deg),longitude (deg),altitude (m),inertial speed (m/s),air-relative speed (m/s),"
    "flight-path angle (deg),angle of attack (deg),dynamic pressure (Pa),Mach (1),thrust (N),downrange (m),event";

}  // namespace tavro::engineering

#endif
