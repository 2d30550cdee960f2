#pragma once
// The language of the texts the native side writes itself (tray menu,
// a few settings refusals, game-mode status lines). Every such text is
// written in Portuguese; English and Spanish are its translations.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

enum class UiLanguage : uint8_t { Portuguese = 0, English = 1, Spanish = 2 };

// The process-wide language: Portuguese until start-up sets it. Read and
// written without a lock from any thread.
UiLanguage ui_language();
void set_ui_language(UiLanguage lang);

// "pt", "en" or "es" for a language.
const char* language_code(UiLanguage lang);

// "pt", "en" or "es" when `value` is exactly one of them, else "auto".
std::string normalize_language(std::string_view value);

// Looks up an environment variable; none when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
EnvLookup process_environment();

// The user's preferred languages, most preferred first: the entries of
// LANGUAGE (colon-separated), then the messages locale in effect (the first
// non-empty of LC_ALL, LC_MESSAGES, LANG). Empty entries are dropped.
std::vector<std::string> preferred_languages(const EnvLookup& env);

// Exactly "pt", "en" or "es" give their language; any other value ("auto",
// empty, "PT", "pt-BR") is resolved from the preferred languages: the first
// whose primary part is pt, en or es decides, else English.
UiLanguage resolve_language(std::string_view setting, const EnvLookup& env = process_environment());

// The message in the current language when the translation table has a row
// for it (exact bytes), else the message unchanged.
std::string translate(std::string_view message);
// The same for a given language.
std::string translate_to(std::string_view message, UiLanguage lang);

struct Translation {
    std::string_view pt;
    std::string_view en;
    std::string_view es;
};

inline constexpr Translation TRANSLATIONS[] = {
    {"Modo de ativação inválido", "Invalid activation mode", "Modo de activación no válido"},
    {"Posição do HUD inválida", "Invalid HUD position", "Posición del HUD no válida"},
    {"Métrica do HUD inválida", "Invalid HUD metric", "Métrica del HUD no válida"},
    {"Atalho recebido; aguardando um jogo em tela cheia.", "Shortcut received; waiting for a full-screen game.",
     "Atajo recibido; esperando un juego a pantalla completa."},
    {"Modo FPS encerrado.", "FPS Mode closed.", "Modo FPS cerrado."},
    {"Modo FPS está desligado nas Configurações.", "FPS Mode is turned off in Settings.",
     "El modo FPS está desactivado en Configuración."},
    {"Aguardando um jogo em primeiro plano.", "Waiting for a game in the foreground.",
     "Esperando un juego en primer plano."},
    {"Aguardando um jogo em tela cheia ou sem bordas.", "Waiting for a full-screen or borderless game.",
     "Esperando un juego a pantalla completa o sin bordes."},
    {"Iniciando monitoramento de {name}\u2026", "Starting monitoring for {name}\u2026",
     "Iniciando la supervisión de {name}\u2026"},
    {"O servidor X não entregou os quadros do jogo; monitorando o hardware.",
     "The X server did not deliver the game\u2019s frames; monitoring hardware.",
     "El servidor X no entregó los fotogramas del juego; supervisando el hardware."},
    {"Jogo saiu do primeiro plano.", "Game left the foreground.", "El juego salió del primer plano."},
    {"Ativo: {name}", "Active: {name}", "Activo: {name}"},
    {"Detectando quadros de {name}\u2026", "Detecting frames from {name}\u2026", "Detectando cuadros de {name}\u2026"},
    {"Ativo: {name} \u2014 FPS indisponível; hardware monitorado.",
     "Active: {name} \u2014 FPS unavailable; hardware monitored.",
     "Activo: {name} \u2014 FPS no disponible; hardware supervisado."},
    {"Aguardando outro jogo em tela cheia.", "Waiting for another full-screen game.",
     "Esperando otro juego a pantalla completa."},
    {"Mostrar/Ocultar DevoduZor", "Show/Hide DevoduZor", "Mostrar/Ocultar DevoduZor"},
    {"Abrir Spotlight", "Open Spotlight", "Abrir Spotlight"},
    {"Configurações", "Settings", "Configuración"},
    {"Sobre o DevoduZor", "About DevoduZor", "Acerca de DevoduZor"},
    {"Sair do DevoduZor", "Quit DevoduZor", "Salir de DevoduZor"},
    {"DevoduZor \u2014 área de transferência", "DevoduZor \u2014 clipboard", "DevoduZor \u2014 portapapeles"},
};

}  // namespace dz
