// Keep and undo of the chain's proposals: a keep copies the moved group (and the per-spectrum
// chi-squares chig) into the saved fit state, an undo copies the saved group (and chi_iongx)
// back, so that the saved fit state is always the chain's last kept state.
#pragma once

namespace vyk {

void keep_ynr_mcmc(int lo, int hi);
void undo_ynr_mcmc(int lo, int hi);  // then the geometries that share the curve
void keep_mcoeff_mcmc();
void undo_mcoeff_mcmc();             // then the stopping tables of the ion
void keep_thick_mcmc();
void undo_thick_mcmc();
void keep_atconc_mcmc();
void undo_atconc_mcmc();
void keep_molcomp_mcmc(int m, int j);
void undo_molcomp_mcmc(int m, int j);
void keep_molsubcomp_mcmc(int m);
void undo_molsubcomp_mcmc(int m);
void keep_moldens_mcmc(int m);
void undo_moldens_mcmc(int m);
void keep_roughpar_mcmc();
void undo_roughpar_mcmc();

// chig into chi_iongx (keep) and back (undo), over all spectra or g_from..ngeom.
void keep_merits(int g_from = 1);
void undo_merits(int g_from = 1);

}  // namespace vyk
