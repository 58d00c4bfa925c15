/* Read first by every compilation of kiss_fft that scripts/deps.sh builds (-include). kiss_fft makes its
   twiddle factors with cos and sin, whose last bits differ between C runtimes; here its calls become
   calls of the program's own (brume_kiss_cos and brume_kiss_sin, defined beside the morph tables), so that
   every build of the module makes the same transforms. <math.h> comes first and keeps its own names (a
   renaming given on the command line would reach glibc's declarations too). */
#include <math.h>

double brume_kiss_cos(double x);
double brume_kiss_sin(double x);
#define cos brume_kiss_cos
#define sin brume_kiss_sin
