// Texts of the "imports" namespace.
export default {
  title: "Import kenalan",
  subtitle: "Pentaskan fail atau teks yang ditampal, petakan lajurnya, semak pendua, kemudian import dalam baris gilir tempatan.",
  open: "Buka ruang kerja import",
  close: "Tutup ruang kerja import",
};
