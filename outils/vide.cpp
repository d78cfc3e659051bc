// Rien : une bibliothèque partagée de vérification, qui ne vaut que par ce
// qu'elle lie.
