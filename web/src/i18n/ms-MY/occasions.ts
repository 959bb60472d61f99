// Texts of the "occasions" namespace.
export default {
  title: "Majlis",
  subtitle: "Jadualkan mesej WhatsApp peribadi untuk hari jadi, ulang tahun dan pemboleh ubah tarikh anda sendiri.",
  empty: "Belum ada majlis",
  emptyHelp: "Cipta majlis untuk mengucapkan salam kepada kenalan pada tarikh istimewa mereka.",
};
